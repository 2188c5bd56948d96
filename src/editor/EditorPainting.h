// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orlisk::ui
{
// The logo as a white glyph whose opacity follows the artwork's perceived brightness, so that its
// dark areas disappear on the header. Works on a copy; an invalid image stays invalid.
juce::Image prepareLogo (const juce::Image& artwork);

// The part of the logo artwork that holds the symbol, and where the header shows it.
inline const juce::Rectangle<int> logoSymbolArea { 390, 95, 756, 756 };
inline const juce::Rectangle<int> headerLogoArea { 17, 13, 62, 62 };

// Which of the five switchable sections are on: compress, Magic EQ, Space, MicroShift, Density
// (cards 2 to 6; cards 1 and 7 are always on).
using SectionSwitches = std::array<bool, 5>;

// The fixed artwork behind the editor's controls: backdrop, header, the seven section cards with
// their titles and captions, veils over switched-off sections, and the footer. Drawn in design
// coordinates under one scale transform. Deterministic: the textures are fixed arithmetic
// sequences, so any part repainted later matches what was there. An invalid logo is left out.
void paintArtwork (juce::Graphics& g, float uiScale, const juce::Image& logo, const SectionSwitches& sectionsOn);
} // namespace orlisk::ui
