# SPDX-License-Identifier: MIT
# Windows x64, built with MinGW-w64 (g++-mingw-w64-x86-64-posix, the POSIX
# threads flavour that std::thread in the tests needs) and run under wine64.
set(HALF_CROSS_TRIPLE x86_64-w64-mingw32)
set(HALF_CROSS_PROCESSOR AMD64)
set(HALF_CROSS_SYSTEM Windows)
set(HALF_CROSS_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
