# SPDX-License-Identifier: MIT
# Cross build for Arm64 Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu); the tests run through qemu-user, which finds the
# target's C and C++ libraries under the sysroot given by -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(HALF_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# Appended, so that -DCMAKE_FIND_ROOT_PATH=<prefix> adds the install prefix
# of an Arm64 half for a consumer to find.
list(APPEND CMAKE_FIND_ROOT_PATH ${HALF_AARCH64_SYSROOT})
# Programs from the host, everything linked into the target from the target's
# tree only: the host's GoogleTest or Google Benchmark must not be picked up.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;${HALF_AARCH64_SYSROOT})
