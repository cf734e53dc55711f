# Shared by the cross builds for Linux on other processors (armhf.cmake,
# aarch64.cmake, s390x.cmake), which set VELORUND_CROSS_TRIPLE (Debian's
# prefix for the cross g++, e.g. aarch64-linux-gnu), CMAKE_SYSTEM_PROCESSOR
# and VELORUND_CROSS_QEMU (the qemu-user program that runs the target's
# programs here) before including it.
#
# The programs and tests run under qemu-user as CMake's cross-compiling
# emulator. Linked statically: the binary runs on any board of that
# processor whatever its C library, and qemu needs no library prefix (-L),
# which would also show its prefix in place of the real root directory to
# the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELORUND_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELORUND_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VELORUND_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELORUND_CROSS_QEMU})
