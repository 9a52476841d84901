# clang-cl 14 aimed at 64-bit Windows in the MSVC ABI, linking with lld-link:
# how CMake sees a Visual Studio toolchain, on a machine without one. No
# Windows SDK or C runtime libraries are at hand, so compiler checks build
# static libraries and no default system libraries are linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(CMAKE_C_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib-14 llvm-lib REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-14 llvm-rc)
find_program(CMAKE_MT NAMES llvm-mt-14 llvm-mt)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
# /X: no system include folders (clang's own stddef.h and stdint.h remain);
# /GS-: no stack cookies, which the C runtime would provide.
set(CMAKE_C_FLAGS_INIT "/X /GS- -fno-builtin")
