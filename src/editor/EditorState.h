// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the editor derives from the processor's state, kept apart from the components so that it
// can be checked without drawing anything.
namespace orlisk::editor
{
// The mode button a choice parameter's raw value selects: the nearest item. Groups that must
// always show a selection clamp it into their range; -1 selects none.
int selectedChoiceButton (float rawValue, int numButtons, bool clampToRange) noexcept;

// Controls of a switched-off section are drawn at this opacity.
inline constexpr float dimmedAlpha = 0.54f;

// The glue and gate meters show a reduction in 0..maxDb; anything else a processor might publish
// (a negative value or not a number) shows as none.
float meterReduction (float db, float maxDb) noexcept;
} // namespace orlisk::editor
