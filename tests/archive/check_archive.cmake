# Makes the release archive with CPack, unpacks it into a fresh folder and
# builds hosts against nothing but what it holds: the mingw consumer of
# tests/package through find_package, and the MSVC-ABI host of tests/msvc with
# Velkor.lib, once through find_package with clang-cl and once by hand. All
# run under Wine with the archive's Velkor.dll.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DSOURCE_DIR=<repo>
#         -DCPACK=... -DGENERATOR=... -DTOOLCHAIN=... <check_host.cmake's tools>
#         -DPYTHON=... -DNUGET=... -DMCS=... -DMONO=... [-DNATIVE_LIBRARY=libVelkor.so]
#         -P check_archive.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_support.cmake)
require_variables(check_archive.cmake BUILD_DIR WORK_DIR VERSION SOURCE_DIR CPACK GENERATOR TOOLCHAIN WINE_RUN WINEPREFIX
  PYTHON NUGET MCS MONO
  OBJDUMP ADDR2LINE READOBJ PDBUTIL HEADER_COPIES HEADER_ORIGINS)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/fresh)
run("cpack" ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
set(name Velkor-${VERSION}-win64)
set(zip ${WORK_DIR}/cpack/${name}.zip)
if(NOT EXISTS ${zip})
  file(GLOB made ${WORK_DIR}/cpack/*)
  message(FATAL_ERROR "cpack made ${made}, not ${name}.zip")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK_DIR}/fresh RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
set(top ${WORK_DIR}/fresh/${name})

set(expected
  README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt doc/velkorctl.schema.json
  bin/Velkor.dll bin/Velkor.dll.debug bin/Velkor.pdb bin/velkorctl.exe bin/velkorctl.exe.debug bin/velkorctl.pdb
  bin/VelkorProperties.dll bin/VelkorProperties.dll.debug bin/VelkorProperties.pdb
  include/velkor.h include/velkor_status.h include/velkor_properties.h
  lib/Velkor.lib lib/libVelkor.dll.a lib/Velkor.def
  lib/VelkorProperties.lib lib/libVelkorProperties.dll.a lib/VelkorProperties.def
  lib/cmake/Velkor/VelkorConfig.cmake lib/cmake/Velkor/VelkorConfigVersion.cmake
  bindings/dotnet/Velkor.cs bindings/dotnet/Velkor.${VERSION}.nupkg
  bindings/python/pyproject.toml bindings/python/setup.py bindings/python/velkor/__init__.py
  bindings/python/velkor/Velkor.dll bindings/python/velkor/VelkorProperties.dll
  bindings/python/Velkor-${VERSION}-py3-none-win_amd64.whl)
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${top}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
file(GLOB_RECURSE held RELATIVE ${top} ${top}/*)
list(SORT held)
string(REPLACE ";" "\n  " held_text "${held}")
if(missing)
  message(FATAL_ERROR "${name}.zip lacks ${missing}; it holds:\n  ${held_text}")
endif()
message(STATUS "${name}.zip holds:\n  ${held_text}")

# Its debug files describe its programs.
run("the debug files" ${CMAKE_COMMAND} -DBIN_DIR=${top}/bin -DSOURCE_DIR=${SOURCE_DIR}
  -DOBJDUMP=${OBJDUMP} -DADDR2LINE=${ADDR2LINE} -DREADOBJ=${READOBJ} -DPDBUTIL=${PDBUTIL}
  -P ${CMAKE_CURRENT_LIST_DIR}/check_debug_info.cmake)
string(REGEX REPLACE "(^|\n)-- " "\\1" output "${output}")
message(STATUS "${output}")
# Its notices name everything of others that its programs carry.
run("the third-party notices" ${CMAKE_COMMAND} -DBIN_DIR=${top}/bin -DNOTICES=${top}/THIRD-PARTY-NOTICES.txt
  -DSOURCE_DIR=${SOURCE_DIR} -DHEADER_COPIES=${HEADER_COPIES} "-DHEADER_ORIGINS=${HEADER_ORIGINS}" -DPDBUTIL=${PDBUTIL}
  -P ${CMAKE_CURRENT_LIST_DIR}/check_notices.cmake)
string(REGEX REPLACE "(^|\n)-- " "\\1" output "${output}")
message(STATUS "${output}")
# The licence is ours, MIT, as the repository states it.
file(READ ${top}/LICENSE.txt shipped_license)
file(READ ${SOURCE_DIR}/LICENSE source_license)
if(NOT shipped_license STREQUAL source_license OR NOT shipped_license MATCHES "^MIT License\n\nCopyright \\(c\\) 2026 the Velkor authors\n")
  message(FATAL_ERROR "${name}.zip's LICENSE.txt is not the repository's MIT licence")
endif()
# Nothing of the build leaks in: no test program, no object, no cache.
foreach(file IN LISTS held)
  if(file MATCHES "(_test|tests)|\\.obj$|CMakeCache|__pycache__")
    message(FATAL_ERROR "${name}.zip holds ${file}, which is not for users")
  endif()
endforeach()

# README.txt opens whole in any Notepad: CRLF on every line. Read as hex,
# since file(READ) drops the CRs; the text is ASCII, so no pair straddles.
file(READ ${top}/README.txt readme HEX)
string(REGEX MATCHALL "0a" newlines "${readme}")
string(REGEX MATCHALL "0d0a" crlfs "${readme}")
list(LENGTH newlines newline_count)
list(LENGTH crlfs crlf_count)
if(newline_count EQUAL 0 OR NOT newline_count EQUAL crlf_count)
  message(FATAL_ERROR "README.txt: ${crlf_count} of its ${newline_count} line ends are CRLF")
endif()

# The Python wheel, and the package sources it comes from.
run("the Python wheel" ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_wheel.py ${top} ${VERSION})
message(STATUS "${output}")
# The NuGet package.
run("the NuGet package" ${CMAKE_COMMAND} -DTOP=${top} -DVERSION=${VERSION} -DWORK_DIR=${WORK_DIR}/nuget
  -DNUGET=${NUGET} -DMCS=${MCS} -DMONO=${MONO} -DSOURCE_DIR=${SOURCE_DIR} -DNATIVE_LIBRARY=${NATIVE_LIBRARY}
  -P ${CMAKE_CURRENT_LIST_DIR}/check_nupkg.cmake)
message(STATUS "${output}")

# README.txt says what docs/ says now: the text made again from the pages the
# build names must be the archive's, below its title. A build configured
# before a change to them would ship the old text.
file(STRINGS ${BUILD_DIR}/doc-text/VELKOR_ARCHIVE_TEXT.pages pages)
list(TRANSFORM pages PREPEND ${SOURCE_DIR}/)
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/cmake/doc_text.py --version ${VERSION} archive - ${pages}
  OUTPUT_VARIABLE made ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot make README.txt's text out of ${pages}:\n${error}")
endif()
file(READ ${top}/README.txt readme)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(STRIP "${made}" made)
string(FIND "${readme}" "${made}" at)
if(NOT readme MATCHES "^Velkor ${VERSION} " OR at EQUAL -1)
  message(FATAL_ERROR "README.txt is not the text of ${pages} under its title; it reads:\n${readme}")
endif()

# The mingw host, configured the way README.txt says (a package of the prefix).
set(consumer ${WORK_DIR}/mingw-consumer)
run("configuring the mingw consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${consumer}
  -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -DVelkor_DIR=${top}/lib/cmake/Velkor)
if(NOT output MATCHES "Velkor import library: [^\n]*/lib/libVelkor\\.dll\\.a\n")
  message(FATAL_ERROR "the package gave the mingw consumer another import library:\n${output}")
endif()
run("building the mingw consumer" ${CMAKE_COMMAND} --build ${consumer})
file(COPY ${top}/bin/Velkor.dll DESTINATION ${consumer})
run("running the mingw consumer" ${WINE_RUN} --prefix ${WINEPREFIX} ${consumer}/velkor_consumer.exe)
string(REPLACE "\r" "" output "${output}")
if(NOT output STREQUAL "adapters: 0\n")
  message(FATAL_ERROR "unexpected output from the mingw consumer on a plain prefix:\n${output}")
endif()

# The MSVC-ABI host as a Visual Studio user's CMake project builds it: clang-cl
# and lld-link through find_package, which must hand it Velkor.lib.
set(msvc_consumer ${WORK_DIR}/msvc-consumer)
run("configuring the clang-cl consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/msvc/consumer -B ${msvc_consumer}
  -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/tests/msvc/toolchain-clang-cl.cmake
  -DCMAKE_BUILD_TYPE=Release -DVelkor_DIR=${top}/lib/cmake/Velkor)
if(NOT output MATCHES "Velkor import library: [^\n]*/lib/Velkor\\.lib\n")
  message(FATAL_ERROR "the package gave the clang-cl consumer another import library:\n${output}")
endif()
run("building the clang-cl consumer" ${CMAKE_COMMAND} --build ${msvc_consumer})
file(COPY ${top}/bin/Velkor.dll DESTINATION ${msvc_consumer})
run("running the clang-cl consumer" ${WINE_RUN} --prefix ${WINEPREFIX} ${msvc_consumer}/host.exe)
if(NOT output MATCHES "all checks passed")
  message(FATAL_ERROR "the clang-cl consumer did not finish its checks:\n${output}")
endif()

# The same host compiled and linked by hand, clang --target=x86_64-pc-windows-msvc
# and lld-link, as tests/msvc builds it from the build tree.
run("the MSVC-ABI host" ${CMAKE_COMMAND}
  -DINCLUDE_DIR=${top}/include -DIMPORT_LIBRARY=${top}/lib/Velkor.lib -DMODULE=${top}/bin/Velkor.dll
  -DWORK_DIR=${WORK_DIR}/msvc-host
  -DCLANG=${CLANG} -DLLD_LINK=${LLD_LINK} -DDLLTOOL=${DLLTOOL} -DWINE_RUN=${WINE_RUN} -DWINEPREFIX=${WINEPREFIX}
  -P ${SOURCE_DIR}/tests/msvc/check_host.cmake)
message(STATUS "the mingw, clang-cl and hand-linked MSVC-ABI hosts built from ${name}.zip and run")
