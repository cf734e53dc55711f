# Cross build for 32-bit ARM Linux (armhf) with Debian's
# g++-arm-linux-gnueabihf, static; the programs and tests run under
# qemu-arm (Debian's qemu-user). See linux-cross.cmake.
set(VELORUND_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELORUND_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes that the ARM argument passing of some types changed in GCC 7.1;
# it concerns linking with code built by GCC 6 or older, of which there is none.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
