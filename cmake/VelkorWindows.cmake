# Windows build: Velkor.dll from the library's sources, the Windows platform
# glue, the export table and the resources. Cross-built with clang and lld on
# mingw-w64 (cmake/toolchain-mingw64-clang.cmake); its tests run under Wine.
# A build folder keeps the compiler it was first configured with, so one made
# before the build moved to clang would go on with GCC, which writes no PDB.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The Windows build needs clang and lld (cmake/toolchain-mingw64-clang.cmake), "
    "but ${CMAKE_BINARY_DIR} was configured with ${CMAKE_CXX_COMPILER}. "
    "Remove that folder and configure again: rm -rf ${CMAKE_BINARY_DIR} && cmake --preset windows")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/VelkorCore.cmake)

enable_language(RC)

# Every Windows program the build or ctest runs shares one Wine prefix inside
# the build folder. Set before any target exists: targets copy it.
set(VELKOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(VELKOR_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKOR_WINE_RUN} --prefix ${VELKOR_WINEPREFIX})

# Hosts get a module that needs no mingw runtime DLL beside it: the C and C++
# runtimes and the posix threads layer are linked in.
set(VELKOR_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# The export table comes from Velkor.def through GNU dlltool, as an object
# holding a finished .edata section, which lld takes in place of a table of
# its own: lld 14 writes the table from .def files with ordinal base 0 and
# 108 slots, 100 of them empty, where the ordinals 100-107 need base 100 and
# eight. The mingw import library is dlltool's from the same file.
find_program(VELKOR_GNU_DLLTOOL NAMES ${VELKOR_MINGW_TRIPLE}-dlltool REQUIRED)
set(VELKOR_DEF ${PROJECT_SOURCE_DIR}/exports/Velkor.def)
set(VELKOR_EXPORTS_OBJECT ${CMAKE_BINARY_DIR}/Velkor_exports.o)
add_custom_command(OUTPUT ${VELKOR_EXPORTS_OBJECT}
  COMMAND ${VELKOR_GNU_DLLTOOL} -m i386:x86-64 --dllname Velkor.dll
    --input-def ${VELKOR_DEF} --output-exp ${VELKOR_EXPORTS_OBJECT}
  DEPENDS ${VELKOR_DEF}
  COMMENT "Writing the export table of Velkor.dll"
  VERBATIM)

add_library(Velkor SHARED
  ${VELKOR_CORE_SOURCES}
  ${PROJECT_SOURCE_DIR}/exports/choose_windows.cpp
  ${PROJECT_SOURCE_DIR}/platform/windows/alloc.cpp
  ${VELKOR_EXPORTS_OBJECT}
  ${PROJECT_SOURCE_DIR}/resources/Velkor.rc
)
set_source_files_properties(${VELKOR_EXPORTS_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
# Nothing else is exported: without this a module that names no exports of
# its own link exports every global symbol.
target_link_options(Velkor PRIVATE -Wl,--exclude-all-symbols)
add_custom_command(TARGET Velkor POST_BUILD
  COMMAND ${VELKOR_GNU_DLLTOOL} -m i386:x86-64 --dllname Velkor.dll
    --input-def ${VELKOR_DEF} --output-lib $<TARGET_LINKER_FILE:Velkor>
  COMMENT "Writing the mingw import library $<TARGET_LINKER_FILE_NAME:Velkor>"
  VERBATIM)
target_include_directories(Velkor PRIVATE ${VELKOR_CORE_INCLUDES} ${PROJECT_SOURCE_DIR}/resources)
target_include_directories(Velkor INTERFACE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(Velkor PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${VELKOR_WARNINGS}>)
# The script is UTF-8; without this windres reads it in the ANSI code page
# (Windows-1252), and the Chinese names come out as mojibake. A target's
# compile options do not reach windres, so it is set on the file.
set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/Velkor.rc PROPERTIES COMPILE_OPTIONS --codepage=65001)
# windows.h would otherwise define min and max as macros over std::min/max.
target_compile_definitions(Velkor PRIVATE NOMINMAX)
# cfgmgr32 before setupapi: both import libraries carry CM_Get_DevNode_Status,
# and cfgmgr32.dll is where Windows documents it.
target_link_libraries(Velkor PRIVATE cfgmgr32 setupapi iphlpapi user32)
target_link_options(Velkor PRIVATE ${VELKOR_STATIC_RUNTIME})
set_target_properties(Velkor PROPERTIES
  OUTPUT_NAME Velkor
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
)

# For programs that load or link Velkor.dll and run under Wine: a copy of
# the module in the program's RUNTIME_OUTPUT_DIRECTORY, where Windows looks
# first, refreshed whenever the module is rebuilt.
function(velkor_copy_module_beside target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    message(FATAL_ERROR "velkor_copy_module_beside(${target}): set RUNTIME_OUTPUT_DIRECTORY first")
  endif()
  add_custom_command(OUTPUT ${folder}/Velkor.dll
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Velkor> ${folder}/Velkor.dll
    DEPENDS Velkor
    COMMENT "Copying Velkor.dll beside ${target}")
  add_custom_target(${target}_module ALL DEPENDS ${folder}/Velkor.dll)
  add_dependencies(${target} ${target}_module)
endfunction()

# Velkor.lib, the import library in Microsoft's format for hosts built with
# Visual Studio (or clang-cl): made from the same module-definition file as
# the DLL, so it binds the same names and ordinals. libVelkor.dll.a, the GNU
# import library the link writes, stays for mingw hosts.
find_program(VELKOR_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool
  DOC "LLVM's dlltool, which writes MSVC-format import libraries")
if(NOT VELKOR_LLVM_DLLTOOL)
  message(FATAL_ERROR "No llvm-dlltool for Velkor.lib (apt-get install llvm-14)")
endif()
set(VELKOR_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/Velkor.lib)
add_custom_command(OUTPUT ${VELKOR_MSVC_IMPLIB}
  COMMAND ${VELKOR_LLVM_DLLTOOL} -m i386:x86-64 -D Velkor.dll
    -d ${PROJECT_SOURCE_DIR}/exports/Velkor.def -l ${VELKOR_MSVC_IMPLIB}
  DEPENDS ${PROJECT_SOURCE_DIR}/exports/Velkor.def
  COMMENT "Writing the MSVC import library Velkor.lib")
add_custom_target(Velkor_msvc_implib ALL DEPENDS ${VELKOR_MSVC_IMPLIB})

# Our own code compiled with debug information, optimised as before: DWARF
# for gdb and CodeView, from which lld writes the PDB (TARGET_FILE_BASE_NAME.pdb
# beside the program) that Visual Studio and WinDbg read. The program's
# debug directory names the PDB by file name alone, so no build path travels
# with it; the debuggers look beside the program and on their symbol path.
function(velkor_debug_info target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-gdwarf -gcodeview>)
  target_link_options(${target} PRIVATE
    "-Wl,--pdb=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb"
    "-Wl,--Xlink=-pdbaltpath:%_PDB%")
endfunction()

# Ships target stripped, its debug information and symbols in
# TARGET_FILE.debug beside it, named by a .gnu_debuglink section (gdb and
# other debuggers that read DWARF follow it; no Windows debugger reads DWARF
# or the COFF symbol table, so they would only weigh the module down: 723 KB
# as linked, 433 KB without the DWARF, 215 KB without the symbols as well).
# Done as the link's last step, so every test runs the program as it ships.
function(velkor_split_debug_info target)
  velkor_debug_info(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    # The link names the file only, found beside the program.
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
      ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    COMMENT "Moving the debug information of ${target} to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES
    $<TARGET_FILE:${target}>.debug $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb)
endfunction()
velkor_split_debug_info(Velkor)
