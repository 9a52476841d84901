# Builds host.c in the MSVC ABI against an include folder and Velkor.lib, puts
# Velkor.dll beside it, and runs it under Wine:
#   cmake -DINCLUDE_DIR=... -DIMPORT_LIBRARY=.../Velkor.lib -DMODULE=.../Velkor.dll
#         -DWORK_DIR=... -DCLANG=... -DLLD_LINK=... -DDLLTOOL=...
#         -DWINE_RUN=... -DWINEPREFIX=... -P check_host.cmake
# No Windows SDK and no C runtime are involved: kernel32.lib is made here from
# kernel32.def, the way Velkor.lib is made from Velkor.def.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_support.cmake)
require_variables(check_host.cmake INCLUDE_DIR IMPORT_LIBRARY MODULE WORK_DIR CLANG LLD_LINK DLLTOOL WINE_RUN WINEPREFIX)
set(RUN_DIRECTORY ${WORK_DIR})
set(here ${CMAKE_CURRENT_LIST_DIR})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("making kernel32.lib" ${DLLTOOL} -m i386:x86-64 -d ${here}/kernel32.def -l kernel32.lib)
# Freestanding: clang's own stddef.h and stdint.h, no system header folder.
run("compiling host.c" ${CLANG} --target=x86_64-pc-windows-msvc -ffreestanding -nostdlibinc -fno-builtin
  -O1 -Wall -Wextra -Werror -I ${INCLUDE_DIR} -c ${here}/host.c -o host.obj)
run("linking host.exe" ${LLD_LINK} /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib
  /out:host.exe host.obj ${IMPORT_LIBRARY} kernel32.lib)
file(COPY ${MODULE} DESTINATION ${WORK_DIR})
run("running host.exe under Wine" ${WINE_RUN} --prefix ${WINEPREFIX} ${WORK_DIR}/host.exe)
message(STATUS "host.exe:\n${output}")
if(NOT output MATCHES "all checks passed")
  message(FATAL_ERROR "host.exe did not finish its checks:\n${output}")
endif()
