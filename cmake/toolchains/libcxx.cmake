# Native build with clang and LLVM's C++ standard library, libc++, in place
# of libstdc++, as macOS and FreeBSD build (Debian: libc++-dev and
# libc++abi-dev). Where GoogleTest comes from for it: VELORUND_GTEST in
# cmake/googletest.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/clang.cmake)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
