# SPDX-License-Identifier: MIT
# 32-bit x86 Linux (Debian i386), built with g++-i686-linux-gnu and run under qemu-i386.
set(HALF_CROSS_TRIPLE i686-linux-gnu)
set(HALF_CROSS_PROCESSOR i686)
set(HALF_CROSS_QEMU qemu-i386)
# The tests run on the host's 32-bit libraries (libc6-i386, lib32stdc++6,
# lib32gcc-s1, Debian 12's current C library): under the cross packages' own
# (libc6-i386-cross 2.36-8cross1) every pthread_create hangs, natively on
# this CPU and under qemu-i386 alike.
set(HALF_CROSS_RUN_ROOT /)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
