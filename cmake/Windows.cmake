# SPDX-License-Identifier: GPL-3.0-or-later
# What the Windows build (scripts/build-windows: MinGW-w64, cmake/windows) adds to the same project.
# JUCE's own Windows code decides paths, settings, fonts and the plug-in's bundle; this only says
# where the libraries come from and what JUCE builds in.

# libogg, libvorbis, FLAC, libpng, libjpeg-turbo and FFTW cross-built from Debian's sources into one
# prefix (cmake/windows/build-third-party), static; zlib is MinGW's.
set(ORLISK_WINDOWS_PREFIX "" CACHE PATH "The cross-built libraries (scripts/build-windows)")
if(NOT EXISTS "${ORLISK_WINDOWS_PREFIX}/include/FLAC/all.h")
  message(FATAL_ERROR "ORLISK_WINDOWS_PREFIX must hold the cross-built libraries: build with scripts/build-windows")
endif()
include_directories(SYSTEM "${ORLISK_WINDOWS_PREFIX}/include")
# FFTW (Denoise's) is found through pkg-config, as on Linux: only in the prefix, never the build
# machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ORLISK_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
link_directories("${ORLISK_WINDOWS_PREFIX}/lib")
# Static FLAC: its headers would otherwise import it from a DLL.
add_compile_definitions(FLAC__NO_DLL)
target_link_libraries(juce_graphics INTERFACE png16 jpeg z)
target_link_libraries(juce_core INTERFACE z)

# MP3 comes in through JUCE's own decoder (orlisk-render has no FFmpeg here), and the host test
# loads the VST3 through the same JUCE the plug-in is built with, so that JUCE compiles once.
add_compile_definitions(JUCE_USE_MP3AUDIOFORMAT=1 JUCE_PLUGINHOST_VST3=1)

# setenv, unsetenv and link for the tools and tests that call them, as on Linux (MinGW's C library
# lacks them).
add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/windows/PosixEnvironment.h")
