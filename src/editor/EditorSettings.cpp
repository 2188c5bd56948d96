// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorSettings.h"

#include <cstdlib>

namespace orlisk::editor
{
namespace
{
// A function-local static holds the override folder, so it exists on first use; a
// default-constructed File, compared against juce::File() below, means no override is set.
juce::File& settingsFolderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

// Only the exact stored values 75, 85 and 125 select another scale; for example 90, 0 or a missing
// key all give 1.0.
float uiScaleForStoredPercent (int percent) noexcept
{
    switch (percent)
    {
        case 75:
            return 0.75f;
        case 85:
            return 0.85f;
        case 125:
            return 1.25f;
        default:
            return 1.0f;
    }
}

juce::Rectangle<int> editorBoundsForScale (float uiScale) noexcept
{
    // At 0.85 the width is 1412 × 0.85 = 1200.2, rounded to 1200, and the height is 900 × 0.85 =
    // 765.
    return { juce::roundToInt ((float) baseWidth * uiScale), juce::roundToInt ((float) baseHeight * uiScale) };
}

bool scaleChoicesAreStored()
{
    const char* value = std::getenv (snapshotVariable);
    // Choices are stored only while the snapshot variable is unset or empty.
    return value == nullptr || *value == '\0';
}

juce::PropertiesFile::Options settingsOptions()
{
    // Shared by settingsFile and openSettings, so the file's name and the way it is written agree:
    // per user, as XML, saved 3000 ms after a change.
    juce::PropertiesFile::Options options;
    options.applicationName = "ORLISK";
    options.filenameSuffix = "settings";
    options.folderName = "Halvern/ORLISK";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File settingsFile()
{
    // The name is applicationName plus suffix, "ORLISK.settings", in every branch.
    const auto options = settingsOptions();
    const auto fileName = options.applicationName + "." + options.filenameSuffix;

    // A folder set by setSettingsFolder wins over both platform locations.
    if (settingsFolderOverride() != juce::File())
        return settingsFolderOverride().getChildFile (fileName);

#if JUCE_LINUX || JUCE_BSD
    // Beside the user presets, in the user's configuration folder, rather than in the home folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (options.folderName)
        .getChildFile (fileName);
#else
    return options.getDefaultFile();
#endif
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    // The file is opened at the path settingsFile chose, including an override folder, rather than
    // at the JUCE default for these options.
    return std::make_unique<juce::PropertiesFile> (settingsFile(), settingsOptions());
}

float storedUiScale (const juce::PropertiesFile* settings)
{
    // A null settings object or a missing key falls back to 100, which gives 1.0.
    return uiScaleForStoredPercent (settings != nullptr ? settings->getIntValue (scaleKey, 100) : 100);
}

void storeUiScale (juce::PropertiesFile* settings, float uiScale)
{
    // In snapshot runs the scale is still applied by the caller but nothing is written.
    if (settings == nullptr || ! scaleChoicesAreStored())
        return;

    // The scale is stored as a whole percent, e.g. 0.85 → "85", which uiScaleForStoredPercent
    // reads back.
    const juce::String percent (juce::roundToInt (100.0f * uiScale));
    // Setting only a different value keeps an unchanged scale from marking the file as changed, so
    // saveIfNeeded then has nothing to write.
    if (settings->getValue (scaleKey) != percent)
        settings->setValue (scaleKey, percent);
    settings->saveIfNeeded();
}

// Passing an empty File clears the override, and settingsFile returns to the platform location.
void setSettingsFolder (const juce::File& folder) { settingsFolderOverride() = folder; }
} // namespace orlisk::editor
