# Cross build for IBM Z Linux (s390x), the big-endian target of Debian's
# cross toolchains, with g++-s390x-linux-gnu, static; the programs and
# tests run under qemu-s390x (Debian's qemu-user). It shows that the
# little-endian formats are read and written the same on a big-endian
# host. See linux-cross.cmake.
set(VELORUND_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELORUND_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
