# SPDX-License-Identifier: MIT
# Cross build with one of Debian's cross compilers, the tests run through an
# emulator: qemu-user for Linux targets (it finds the target's C and C++
# libraries under the sysroot given by -L), wine64 for Windows (through
# scripts/wine-run). Included by a file per target beside it, which sets
#   HALF_CROSS_TRIPLE     the compilers' prefix, and the sysroot under /usr
#   HALF_CROSS_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   HALF_CROSS_QEMU       the qemu-user program (Linux targets)
#   HALF_CROSS_SYSTEM     CMAKE_SYSTEM_NAME, Linux unless set
#   HALF_CROSS_SUFFIX     after the compilers' names (MinGW's -posix flavour)
#   HALF_CROSS_RUN_ROOT   where qemu finds the libraries the tests run with,
#                         the sysroot unless set
foreach(variable HALF_CROSS_TRIPLE HALF_CROSS_PROCESSOR)
  if(NOT ${variable})
    message(FATAL_ERROR "cross.cmake: ${variable} is not set; use one of the toolchain files beside it")
  endif()
endforeach()
if(NOT HALF_CROSS_SYSTEM)
  set(HALF_CROSS_SYSTEM Linux)
endif()

set(CMAKE_SYSTEM_NAME ${HALF_CROSS_SYSTEM})
set(CMAKE_SYSTEM_PROCESSOR ${HALF_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${HALF_CROSS_TRIPLE}-gcc${HALF_CROSS_SUFFIX})
set(CMAKE_CXX_COMPILER ${HALF_CROSS_TRIPLE}-g++${HALF_CROSS_SUFFIX})

set(HALF_CROSS_SYSROOT /usr/${HALF_CROSS_TRIPLE})
# Appended, so that -DCMAKE_FIND_ROOT_PATH=<prefix> adds the install prefix
# of a cross-built half for a consumer to find.
list(APPEND CMAKE_FIND_ROOT_PATH ${HALF_CROSS_SYSROOT})
# Programs from the host, everything linked into the target from the target's
# tree only: the host's GoogleTest or Google Benchmark must not be picked up.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(HALF_CROSS_SYSTEM STREQUAL Windows)
  set(CMAKE_RC_COMPILER ${HALF_CROSS_TRIPLE}-windres)
  get_filename_component(HALF_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALF_WINE_RUN})
else()
  if(NOT HALF_CROSS_RUN_ROOT)
    set(HALF_CROSS_RUN_ROOT ${HALF_CROSS_SYSROOT})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALF_CROSS_QEMU};-L;${HALF_CROSS_RUN_ROOT})
endif()
