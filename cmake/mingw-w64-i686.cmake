# SPDX-License-Identifier: GPL-3.0-or-later
# 32-bit Windows with Debian's mingw-w64 (the adapter maker's DLL uses stdcall there):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUENDAL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
