// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserPresets.h"

#include "core/StateCodec.h"

namespace orlisk::presets
{
namespace
{
constexpr int maxNameLength = 64;
// A state is a few kilobytes; anything far larger is not a preset and is not read into memory.
constexpr juce::int64 maxPresetFileBytes = 16 * 1024 * 1024;
} // namespace

juce::File getUserPresetDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvern")
        .getChildFile ("ORLISK")
        .getChildFile ("Presets");
}

juce::String presetFileBaseName (const juce::String& name)
{
    return juce::File::createLegalFileName (name.trim()).substring (0, maxNameLength);
}

juce::String sanitisePresetName (const juce::String& name)
{
    auto cleaned = presetFileBaseName (name).trimStart();
    for (auto previous = juce::String(); previous != cleaned;)
    {
        previous = cleaned;
        cleaned = cleaned.trimEnd().trimCharactersAtEnd (".");
    }
    return cleaned;
}

juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (presetFileBaseName (name) + fileExtension);
}

juce::StringArray listPresetNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        names.add (file.getFileNameWithoutExtension());
    names.sortNatural();
    return names;
}

juce::String presetReplacedBySave (const juce::File& folder, const juce::StringArray& listedNames,
                                   const juce::String& typedName)
{
    // The file is written under the cleaned name, so that is what must be compared: a name that
    // differs only by removed characters or beyond 64 characters still replaces the same file.
    const auto cleaned = sanitisePresetName (typedName);
    if (cleaned.isEmpty())
        return {};
    for (const auto& listed : listedNames)
        if (presetFileBaseName (listed) == cleaned)
            return listed;
    return presetFile (folder, cleaned).exists() ? cleaned : juce::String();
}

bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Zero bytes would make the replacement a deletion.
    if (bytes.isEmpty() || file.isDirectory())
        return false;

    // File::replaceWithData replaces the target even when writing its temporary file failed part
    // way, which would leave a truncated preset, so every step is checked here. The temporary
    // name does not end in the preset extension, so one left by a crash is never listed.
    const auto temp = file.getParentDirectory().getNonexistentChildFile ("." + file.getFileName(), ".tmp", false);
    const juce::ScopeGuard removeTemp { [&temp] { temp.deleteFile(); } };
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.getSize() == (juce::int64) bytes.getSize() && temp.replaceFileIn (file);
}

bool savePreset (juce::AudioProcessor& processor, const juce::File& folder, const juce::String& name)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return savePreset (state, folder, name);
}

bool savePreset (const juce::MemoryBlock& state, const juce::File& folder, const juce::String& name)
{
    const auto cleaned = sanitisePresetName (name);
    if (cleaned.isEmpty() || folder.createDirectory().failed())
        return false;
    return writeFileSafely (presetFile (folder, cleaned), state);
}

PresetFileError loadPresetFile (juce::AudioProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return PresetFileError::unreadable;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return PresetFileError::unreadable;
    // The processor ignores bytes that are not a state; checked here so that the caller knows.
    if (data.isEmpty() || ! state::decode (data.getData(), (int) data.getSize()))
        return PresetFileError::notAPreset;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return PresetFileError::none;
}

bool loadPreset (juce::AudioProcessor& processor, const juce::File& folder, const juce::String& name)
{
    return loadPresetFile (processor, presetFile (folder, name)) == PresetFileError::none;
}

bool deletePreset (const juce::File& folder, const juce::String& name)
{
    const auto file = presetFile (folder, name);
    return file.existsAsFile() && file.deleteFile();
}

} // namespace orlisk::presets
