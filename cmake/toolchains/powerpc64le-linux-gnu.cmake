# SPDX-License-Identifier: MIT
# 64-bit little-endian POWER Linux (Debian ppc64el), built with g++-powerpc64le-linux-gnu and run under qemu-ppc64le.
set(HALF_CROSS_TRIPLE powerpc64le-linux-gnu)
set(HALF_CROSS_PROCESSOR ppc64le)
set(HALF_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
