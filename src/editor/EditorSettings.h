// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

// The editor's interface scale and the small per-user settings file that remembers it.
namespace orlisk::editor
{
inline constexpr int baseWidth = 1412;
inline constexpr int baseHeight = 900;
inline constexpr const char* scaleKey = "uiScalePercent";

// Set to a non-empty value, a scale chosen in the editor is applied but not stored, so that
// snapshots and tests never rewrite a user's settings.
inline constexpr const char* snapshotVariable = "HALVERN_ORLISK_UI_SNAPSHOT";

// 75, 85 and 125 % are the choices besides 100 %; any other stored value (or none) is 100 %.
float uiScaleForStoredPercent (int percent) noexcept;

// The editor's real size at a scale: the 1412 × 900 design scaled and rounded.
juce::Rectangle<int> editorBoundsForScale (float uiScale) noexcept;

bool scaleChoicesAreStored();

juce::PropertiesFile::Options settingsOptions();
juce::File settingsFile();

// Opens (and reads, when it exists) the settings file.
std::unique_ptr<juce::PropertiesFile> openSettings();

// The scale stored in the settings, read by the scale table.
float storedUiScale (const juce::PropertiesFile* settings);

// Stores a chosen scale and writes the file at once if that changed it (unless choices are not
// being stored).
void storeUiScale (juce::PropertiesFile* settings, float uiScale);

// Tests and tools keep the settings file in a folder of their own; an empty file returns to the
// user's folder. Message thread only.
void setSettingsFolder (const juce::File& folder);
} // namespace orlisk::editor
