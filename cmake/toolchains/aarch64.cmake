# Cross build for 64-bit ARM Linux (aarch64, arm64) with Debian's
# g++-aarch64-linux-gnu, static; the programs and tests run under
# qemu-aarch64 (Debian's qemu-user). See linux-cross.cmake.
set(VELORUND_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELORUND_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
