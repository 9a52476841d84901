# Windows build: what every Windows program of the build shares (the
# toolchain's checks, Wine, the static runtime, debug information) and the
# tools that write Velkor.dll's export table and import libraries, which
# exports/ makes. Cross-built with clang and lld on mingw-w64
# (cmake/toolchain-mingw64-clang.cmake); the tests run under Wine.
# A build folder keeps the compiler it was first configured with, so one made
# before the build moved to clang would go on with GCC, which writes no PDB.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The Windows build needs clang and lld (cmake/toolchain-mingw64-clang.cmake), "
    "but ${CMAKE_BINARY_DIR} was configured with ${CMAKE_CXX_COMPILER}. "
    "Remove that folder and configure again: rm -rf ${CMAKE_BINARY_DIR} && cmake --preset windows")
endif()
enable_language(RC)

# Every Windows program the build or ctest runs shares one Wine prefix inside
# the build folder. Set before any target exists: targets copy it.
set(VELKOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(VELKOR_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKOR_WINE_RUN} --prefix ${VELKOR_WINEPREFIX})

# Hosts get a module that needs no mingw runtime DLL beside it: the C and C++
# runtimes and the posix threads layer are linked in.
set(VELKOR_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# The export table and both import libraries come from one module-definition
# file (exports/Velkor.def, where the ordinals are fixed): GNU dlltool's for
# the table and the mingw import library, LLVM's for Velkor.lib.
find_program(VELKOR_GNU_DLLTOOL NAMES ${VELKOR_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(VELKOR_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool
  DOC "LLVM's dlltool, which writes MSVC-format import libraries")
if(NOT VELKOR_LLVM_DLLTOOL)
  message(FATAL_ERROR "No llvm-dlltool for Velkor.lib (apt-get install llvm-14)")
endif()
set(VELKOR_DEF ${PROJECT_SOURCE_DIR}/exports/Velkor.def)
set(VELKOR_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/Velkor.lib)

# A module of the project's (Velkor.dll, VelkorProperties.dll) whose export
# table is its module-definition file's, by name and by ordinal, and nothing
# else; with its mingw import library, its MSVC one (msvc_implib) and its
# debug information beside it, at the top of the build folder.
#
# The table comes through GNU dlltool, as an object holding a finished
# .edata section, which lld takes in place of a table of its own: lld 14
# writes the table from .def files with ordinal base 0 and a slot for every
# ordinal below the first (Velkor.dll's 100-107 would have 108 slots, 100 of
# them empty). The mingw import library is dlltool's from the same file,
# the MSVC one llvm-dlltool's, so both bind the same names and ordinals.
function(velkor_add_module target def msvc_implib)
  set(object ${CMAKE_BINARY_DIR}/${target}_exports.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${VELKOR_GNU_DLLTOOL} -m i386:x86-64 --dllname ${target}.dll --input-def ${def} --output-exp ${object}
    DEPENDS ${def}
    COMMENT "Writing the export table of ${target}.dll"
    VERBATIM)
  add_library(${target} SHARED ${object})
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  # Nothing else is exported: without this a module that names no exports
  # of its own link exports every global symbol.
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols ${VELKOR_STATIC_RUNTIME})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VELKOR_GNU_DLLTOOL} -m i386:x86-64 --dllname ${target}.dll --input-def ${def}
      --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMENT "Writing the mingw import library $<TARGET_LINKER_FILE_NAME:${target}>"
    VERBATIM)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  velkor_split_debug_info(${target})
  get_filename_component(implib_name ${msvc_implib} NAME)
  add_custom_command(OUTPUT ${msvc_implib}
    COMMAND ${VELKOR_LLVM_DLLTOOL} -m i386:x86-64 -D ${target}.dll -d ${def} -l ${msvc_implib}
    DEPENDS ${def}
    COMMENT "Writing the MSVC import library ${implib_name}")
  add_custom_target(${target}_msvc_implib ALL DEPENDS ${msvc_implib})
endfunction()

# For programs that load or link Velkor.dll and run under Wine: a copy of
# the module in the program's RUNTIME_OUTPUT_DIRECTORY, where Windows looks
# first, refreshed whenever the module is rebuilt; the modules named after
# the target (VelkorProperties) in place of Velkor.dll.
function(velkor_copy_module_beside target)
  set(modules ${ARGN})
  if(NOT modules)
    set(modules Velkor)
  endif()
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    message(FATAL_ERROR "velkor_copy_module_beside(${target}): set RUNTIME_OUTPUT_DIRECTORY first")
  endif()
  set(copies "")
  foreach(module IN LISTS modules)
    add_custom_command(OUTPUT ${folder}/${module}.dll
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${folder}/${module}.dll
      DEPENDS ${module}
      COMMENT "Copying ${module}.dll beside ${target}")
    list(APPEND copies ${folder}/${module}.dll)
  endforeach()
  add_custom_target(${target}_module ALL DEPENDS ${copies})
  add_dependencies(${target} ${target}_module)
endfunction()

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
