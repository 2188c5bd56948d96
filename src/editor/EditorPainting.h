#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orlisk::ui
{
// The logo as a white glyph whose opacity follows the artwork's perceived brightness, so that its
// dark areas disappear on the header. Works on a copy; an invalid image stays invalid.
juce::Image prepareLogo (const juce::Image& artwork);

// The part of the logo artwork that holds the symbol.
inline const juce::Rectangle<int> logoSymbolArea { 390, 95, 756, 756 };
} // namespace orlisk::ui
