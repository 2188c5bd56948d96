# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads, so that std::thread
# and std::mutex work as on Linux). The C and C++ runtimes and winpthread are linked statically, so
# a Windows machine needs nothing installed beside ORLISK.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORLISK_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORLISK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORLISK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORLISK_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORLISK_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORLISK_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers from the MinGW sysroot and from the libraries the Windows build cross-builds
# (ORLISK_WINDOWS_PREFIX); programs (juceaide, the generators) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${ORLISK_MINGW_TRIPLET} ${ORLISK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Passed on to try_compile, which JUCE uses to learn the target's architecture.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORLISK_WINDOWS_PREFIX)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
