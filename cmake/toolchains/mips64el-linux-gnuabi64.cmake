# SPDX-License-Identifier: MIT
# 64-bit little-endian MIPS Linux (Debian mips64el), built with g++-mips64el-linux-gnuabi64 and run under qemu-mips64el.
set(HALF_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(HALF_CROSS_PROCESSOR mips64)
set(HALF_CROSS_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
