# SPDX-License-Identifier: MIT
# 64-bit RISC-V Linux (Debian riscv64), built with g++-riscv64-linux-gnu and run under qemu-riscv64.
set(HALF_CROSS_TRIPLE riscv64-linux-gnu)
set(HALF_CROSS_PROCESSOR riscv64)
set(HALF_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
