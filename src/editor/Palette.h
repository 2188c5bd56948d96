// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours (ARGB). Every editor drawing picks from these by name.
namespace orlisk::palette
{
inline const juce::Colour graphite { 0xff080a0c };
inline const juce::Colour panel { 0xff171a1d };
inline const juce::Colour panelTop { 0xff303438 };
inline const juce::Colour border { 0xff464b50 };
inline const juce::Colour text { 0xfff0f3f6 };
inline const juce::Colour mutedText { 0xff7d8ba4 };
inline const juce::Colour electricBlue { 0xff347dff };
inline const juce::Colour electricCyan { 0xff14c8ff };
inline const juce::Colour blue { 0xff5a91e8 };
inline const juce::Colour amber { 0xffdea64b };
inline const juce::Colour cyan { 0xff2bc8df };
inline const juce::Colour purple { 0xff9b72e3 };
inline const juce::Colour teal { 0xff20c9c5 };
inline const juce::Colour lime { 0xff70c967 };
inline const juce::Colour green { 0xff78d45b };
inline const juce::Colour magenta { 0xffd765aa };
inline const juce::Colour coral { 0xffec8565 };

inline const juce::Colour black { 0xff000000 };
inline const juce::Colour white { 0xffffffff };

// The colour with its alpha byte replaced.
inline juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }
} // namespace orlisk::palette
