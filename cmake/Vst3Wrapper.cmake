# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE's VST3 wrapper marks the program parameter as a program change without the list flag that
# VST3 hosts and strict validators expect of a program-change parameter. The VST3
# is built from a copy of the wrapper with that one flag added, made at configure time from the
# JUCE in use; a JUCE whose wrapper no longer has that line stops the configure, so the copy never
# silently drifts from what it replaces.
set(orlisk_vst3_wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
file(READ "${orlisk_vst3_wrapper}" orlisk_wrapper_text)
set(orlisk_flags_line "info.flags = Vst::ParameterInfo::kIsProgramChange | Vst::ParameterInfo::kCanAutomate;")
string(FIND "${orlisk_wrapper_text}" "${orlisk_flags_line}" orlisk_flags_at)
if(orlisk_flags_at EQUAL -1)
  message(FATAL_ERROR "JUCE's VST3 wrapper (${orlisk_vst3_wrapper}) no longer sets the program parameter's flags as expected: check cmake/Vst3Wrapper.cmake")
endif()
string(REPLACE "${orlisk_flags_line}"
  "info.flags = Vst::ParameterInfo::kIsProgramChange | Vst::ParameterInfo::kIsList | Vst::ParameterInfo::kCanAutomate;"
  orlisk_wrapper_text "${orlisk_wrapper_text}")
set(orlisk_patched_wrapper "${CMAKE_BINARY_DIR}/juce-vst3/juce_audio_plugin_client_VST3.cpp")
file(WRITE "${orlisk_patched_wrapper}.new" "${orlisk_wrapper_text}")
file(COPY_FILE "${orlisk_patched_wrapper}.new" "${orlisk_patched_wrapper}" ONLY_IF_DIFFERENT)
# Its own includes are relative to JUCE's wrapper folder.
set_source_files_properties("${orlisk_patched_wrapper}" PROPERTIES
  INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")
get_target_property(orlisk_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM orlisk_vst3_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${orlisk_patched_wrapper}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${orlisk_vst3_sources}")
