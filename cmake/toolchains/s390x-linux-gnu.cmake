# SPDX-License-Identifier: MIT
# 64-bit big-endian IBM Z Linux (Debian s390x), built with g++-s390x-linux-gnu and run under qemu-s390x.
set(HALF_CROSS_TRIPLE s390x-linux-gnu)
set(HALF_CROSS_PROCESSOR s390x)
set(HALF_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
