# Installs the build into WORK_DIR/prefix, builds the consumer project in
# SOURCE_DIR against it through the CMake package and through pkg-config, and
# runs both on MACHINE; then the installed velkorctl and Python package.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DMACHINE=...
#         -DGENERATOR=... -DC_COMPILER=... -DLIBDIR=... -DPYTHONDIR=...
#         -DPKG_CONFIG=... -DPYTHON=... -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_support.cmake)
require_variables(check_package.cmake BUILD_DIR WORK_DIR SOURCE_DIR MACHINE GENERATOR C_COMPILER LIBDIR PYTHONDIR
  PKG_CONFIG PYTHON)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/velkor.h include/velkor_status.h include/velkor_linux.h include/velkor_properties.h
    ${LIBDIR}/cmake/Velkor/VelkorConfig.cmake ${LIBDIR}/cmake/Velkor/VelkorConfigVersion.cmake
    ${LIBDIR}/libVelkor.so ${LIBDIR}/libVelkor.so.1 ${LIBDIR}/pkgconfig/velkor.pc ${PYTHONDIR}/velkor/__init__.py
    share/man/man1/velkorctl.1.gz share/bash-completion/completions/velkorctl)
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
set(consumer_output "${output}")

# velkor.pc names the prefix given to the install, not the one configured.
run("asking pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
  ${PKG_CONFIG} --cflags --libs velkor)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT "-I${prefix}/include" IN_LIST flags OR NOT "-L${prefix}/${LIBDIR}" IN_LIST flags)
  message(FATAL_ERROR "velkor.pc does not name the install's folders: ${flags}")
endif()
run("building a host with pkg-config" ${C_COMPILER} -std=c11 -Wall -Werror ${SOURCE_DIR}/main.c
  -o ${WORK_DIR}/pkg_config_host ${flags})
run("running that host" ${CMAKE_COMMAND} -E env VELKOR_MACHINE=${MACHINE} LD_LIBRARY_PATH=${prefix}/${LIBDIR}
  ${WORK_DIR}/pkg_config_host)
if(NOT output STREQUAL consumer_output)
  message(FATAL_ERROR "the host built with pkg-config printed:\n${output}")
endif()

# The installed velkorctl finds the installed library beside it; into a
# pipe its JSON is one line.
run("running the installed velkorctl" ${prefix}/bin/velkorctl list --json)
if(NOT output MATCHES "\"schemaVersion\": ?2")
  message(FATAL_ERROR "unexpected output from the installed velkorctl:\n${output}")
endif()

# The installed Python package finds the library by its soname.
run("importing the installed Python package" ${CMAKE_COMMAND} -E env --unset=VELKOR_LIBRARY
  PYTHONPATH=${prefix}/${PYTHONDIR} LD_LIBRARY_PATH=${prefix}/${LIBDIR} VELKOR_MACHINE=${MACHINE}
  ${PYTHON} -c "import velkor\nprint(velkor.load().path, len(velkor.adapters()))")
if(NOT output STREQUAL "libVelkor.so.1 3\n")
  message(FATAL_ERROR "unexpected output from the installed Python package:\n${output}")
endif()
