# SPDX-License-Identifier: MIT
# Arm64 Linux (Debian arm64), built with g++-aarch64-linux-gnu and run under qemu-aarch64.
set(HALF_CROSS_TRIPLE aarch64-linux-gnu)
set(HALF_CROSS_PROCESSOR aarch64)
set(HALF_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
