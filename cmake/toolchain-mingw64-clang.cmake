# Cross-build for 64-bit Windows with clang and lld on Debian's mingw-w64
# (headers, import libraries, CRT) and GCC 12-posix's libstdc++, libgcc and
# winpthreads: the release build. Unlike GCC, clang writes CodeView beside
# the DWARF, and lld turns it into a PDB, which is what Visual Studio and
# WinDbg read. cmake/toolchain-mingw64.cmake stays the plain GCC build that
# mingw hosts use (the archive's consumer test builds one with it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(VELKOR_MINGW_SYSROOT /usr/${VELKOR_MINGW_TRIPLE})
# The posix variant's runtime: the win32 variant's libstdc++ lacks
# std::thread and std::mutex.
set(VELKOR_MINGW_GCC_DIR /usr/lib/gcc/${VELKOR_MINGW_TRIPLE}/12-posix)
if(NOT EXISTS ${VELKOR_MINGW_GCC_DIR}/include/c++)
  message(FATAL_ERROR "No GCC 12-posix runtime in ${VELKOR_MINGW_GCC_DIR} (apt-get install g++-mingw-w64-x86-64-posix)")
endif()

find_program(CMAKE_C_COMPILER NAMES clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELKOR_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${VELKOR_MINGW_TRIPLE}-objdump)
find_program(CMAKE_OBJCOPY NAMES ${VELKOR_MINGW_TRIPLE}-objcopy)
find_program(CMAKE_AR NAMES llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 REQUIRED)
# windres preprocesses with the unsuffixed gcc by default, which may be the
# win32 variant or missing; the posix variant's preprocessor reads the
# scripts as before.
find_program(VELKOR_RC_PREPROCESSOR NAMES ${VELKOR_MINGW_TRIPLE}-gcc-posix REQUIRED)
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${VELKOR_RC_PREPROCESSOR} --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")

set(CMAKE_C_COMPILER_TARGET ${VELKOR_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${VELKOR_MINGW_TRIPLE})
set(CMAKE_SYSROOT ${VELKOR_MINGW_SYSROOT})
# GCC's libstdc++ keeps its thread-local variables (std::call_once's among
# them) in emulated TLS; code that shares them must reach them the same way.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${VELKOR_MINGW_GCC_DIR}/include/c++
  ${VELKOR_MINGW_GCC_DIR}/include/c++/${VELKOR_MINGW_TRIPLE}
  ${VELKOR_MINGW_GCC_DIR}/include/c++/backward)
# GCC's posix specs add winpthreads, on which libstdc++'s threads rest; clang
# has no such specs. With -static (cmake/VelkorWindows.cmake) it is linked in.
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread" CACHE STRING "Libraries every C program links")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "Libraries every C++ program links")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${VELKOR_MINGW_GCC_DIR}")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${VELKOR_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build adds "--prefix <dir>" so that every program it runs shares one
# prefix inside the build folder; see cmake/VelkorWindows.cmake.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
