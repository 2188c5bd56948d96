// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Named user presets: one file per preset in a per-user folder, holding exactly the host-state
// bytes. No GUI here; the editor's preset bar calls these on the message thread. Every operation
// takes the folder, so tests work in a folder of their own. A failure changes nothing.
namespace orlisk::presets
{

inline constexpr const char* fileExtension = ".orliskpreset";

// Halvern/ORLISK/Presets in the user's application-data folder (~/.config on Linux, which JUCE
// finds through HOME). Not created until a preset is saved.
juce::File getUserPresetDirectory();

// The name a preset is saved under: without the characters file names cannot hold, at most 64
// characters, and without white space at either end or dots at its end (also where the removal
// left them), so that the file and its menu entry carry the same name. May be empty.
juce::String sanitisePresetName (const juce::String& name);

// The base name of the file a preset name stands for: trimmed, without the characters file names
// cannot hold, at most 64 characters. Unlike sanitisePresetName it keeps a dot or space at the end,
// so a preset saved that way by an earlier build is still found.
juce::String presetFileBaseName (const juce::String& name);

// The file a preset name stands for.
juce::File presetFile (const juce::File& folder, const juce::String& name);

// The names of the preset files in the folder (hidden ones too), in natural order: case does not
// count and runs of digits compare by value, so "Voice 2" comes before "Voice 10".
juce::StringArray listPresetNames (const juce::File& folder);

// The preset that saving under `typedName` would replace: the listed name that cleans to the
// same file name, or the cleaned name when that file exists without being listed (made since the
// listing, or differing only in letter case on a disk that ignores case). Empty when nothing
// would be replaced, so the editor can ask before every replacement.
juce::String presetReplacedBySave (const juce::File& folder, const juce::StringArray& listedNames,
                                   const juce::String& typedName);

// Writes the bytes to a hidden temporary file beside `file` that then replaces it, so the file is
// either the old one or the complete new one. False, and the file untouched, on any failure.
bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& bytes);

// Saves the processor's state under the cleaned name, creating the folder. False when the
// cleaned name is empty or the folder or file cannot be written.
bool savePreset (juce::AudioProcessor& processor, const juce::File& folder, const juce::String& name);
bool savePreset (const juce::MemoryBlock& state, const juce::File& folder, const juce::String& name);

// Why a preset file was not loaded: missing, unreadable or implausibly large; or read, but not a
// state (empty, or bytes the host state could not hold).
enum class PresetFileError
{
    none,
    unreadable,
    notAPreset,
};

// Reads a preset file (by the plug-in's menu and by orlisk-render's --preset alike) and hands its
// state to the processor; any error, and the processor is left as it was.
PresetFileError loadPresetFile (juce::AudioProcessor& processor, const juce::File& file);

// Loads the preset of that name from the folder; false when loadPresetFile finds an error.
bool loadPreset (juce::AudioProcessor& processor, const juce::File& folder, const juce::String& name);

// Deletes the preset's file; false when there is no such file or it cannot be deleted.
bool deletePreset (const juce::File& folder, const juce::String& name);

} // namespace orlisk::presets
