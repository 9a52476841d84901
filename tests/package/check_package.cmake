# Installs the build into WORK_DIR/prefix, configures and builds the consumer
# project in SOURCE_DIR against it, and runs the consumer on MACHINE.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DMACHINE=...
#         -DGENERATOR=... -DC_COMPILER=... -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_support.cmake)
require_variables(check_package.cmake BUILD_DIR WORK_DIR SOURCE_DIR MACHINE GENERATOR C_COMPILER)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/velkor.h lib/cmake/Velkor/VelkorConfig.cmake lib/cmake/Velkor/VelkorConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# Its run path names the install's library folder, not the build's.
run("running the consumer" ${CMAKE_COMMAND} -E env VELKOR_MACHINE=${MACHINE} ${WORK_DIR}/consumer/velkor_consumer)
if(NOT output MATCHES "adapters: 3\n0 8C-EC-4B-5A-2E-91 rx=256\n1 00-1F-C6-3B-9A-52 rx=512\n2  rx=-1\n")
  message(FATAL_ERROR "unexpected output from the consumer:\n${output}")
endif()
message(STATUS "consumer output:\n${output}")

# The installed velkorctl finds the installed library beside it; into a
# pipe its JSON is one line.
run("running the installed velkorctl" ${prefix}/bin/velkorctl list --json)
if(NOT output MATCHES "\"schemaVersion\": ?1")
  message(FATAL_ERROR "unexpected output from the installed velkorctl:\n${output}")
endif()
# Its manual page and bash completion come with it.
foreach(file share/man/man1/velkorctl.1 share/bash-completion/completions/velkorctl)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
