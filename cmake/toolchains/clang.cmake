# Native build with clang and clang++ (LLVM), in place of the system's
# default compiler: the sanitizer and fuzz builds (libFuzzer comes with
# clang) and, through libcxx.cmake, the libc++ build.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
