# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are errors in our own sources, not in JUCE's (which compile inside the same targets).
set(ORLISK_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion -Werror)
# The Release build holds the line on warnings; the fuzz and the checked builds only have to compile.
if(ORLISK_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Checked")
  list(REMOVE_ITEM ORLISK_WARNING_FLAGS -Werror)
endif()

function(orlisk_strict_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${ORLISK_WARNING_FLAGS}")
endfunction()
