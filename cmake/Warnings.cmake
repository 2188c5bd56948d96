# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are errors in our own sources, not in JUCE's (which compile inside the same targets).
set(ORLISK_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion -Werror)
# The GCC build holds the line on warnings; the clang fuzz build only has to compile.
if(ORLISK_FUZZ)
  list(REMOVE_ITEM ORLISK_WARNING_FLAGS -Werror)
endif()

function(orlisk_strict_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${ORLISK_WARNING_FLAGS}")
endfunction()
