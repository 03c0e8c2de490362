# SPDX-License-Identifier: GPL-3.0-or-later
# Shared part of the mingw-w64 cross toolchains; QUENDAL_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-threads flavour of Debian's mingw-w64 gives std::thread and std::mutex.
set(CMAKE_C_COMPILER ${QUENDAL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENDAL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENDAL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUENDAL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Keep the build machine's pkg-config files (libftdi1 and the like) out of reach.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUENDAL_MINGW_TRIPLET}/lib/pkgconfig)

# Link the compiler's runtime (libgcc, libstdc++, winpthread) in, so that the
# programs and DLLs run without any mingw DLL beside them.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Header-only CLI11 and GoogleTest's sources come from the build machine's
# Debian packages, through small package files of our own.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/CLI11 CACHE PATH "")
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/GTest CACHE PATH "")

# ctest runs the Windows tests under wine.
find_program(QUENDAL_WINE NAMES wine64 wine)
if(QUENDAL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENDAL_WINE})
endif()
