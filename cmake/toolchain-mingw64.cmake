# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threading
# variant). Programs built here run on the build machine under Wine through
# cmake/wine-run.sh, which ctest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKOR_MINGW_TRIPLE x86_64-w64-mingw32)

# Named explicitly: the unsuffixed names are alternatives that may point at the
# win32-threading compilers, whose libstdc++ lacks std::thread and std::mutex.
find_program(CMAKE_C_COMPILER NAMES ${VELKOR_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELKOR_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELKOR_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${VELKOR_MINGW_TRIPLE}-objdump)

# windres preprocesses with the unsuffixed gcc by default; give it the same
# compiler as the sources. A named preprocessor gets no default arguments.
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")

set(CMAKE_FIND_ROOT_PATH /usr/${VELKOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build adds "--prefix <dir>" so that every program it runs shares one
# prefix inside the build folder; see cmake/VelkorWindows.cmake.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
