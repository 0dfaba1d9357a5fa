# SPDX-License-Identifier: MIT
# 32-bit Arm Linux, hard float (Debian armhf), built with g++-arm-linux-gnueabihf and run under qemu-arm.
set(HALF_CROSS_TRIPLE arm-linux-gnueabihf)
set(HALF_CROSS_PROCESSOR armv7l)
set(HALF_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
