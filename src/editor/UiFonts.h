// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's text faces: Inter Regular, Medium and SemiBold, embedded in the plug-in so that the
// editor looks the same whatever fonts the machine has.
namespace orlisk::ui
{
// The faces are decoded once, on first use, and shared by every editor until JUCE shuts down.
juce::Typeface::Ptr interRegular();
juce::Typeface::Ptr interMedium();
juce::Typeface::Ptr interSemiBold();

// The font of all editor text drawn with an explicit font: SemiBold or Regular at the height.
juce::Font uiFont (float height, bool semiBold);

enum class InterFace
{
    regular,
    medium,
    semiBold,
};

// The face for a font that names none: bold text is SemiBold; small text (11 px or less) is Medium,
// which stays legible where Regular thins out; the rest is Regular.
InterFace interFaceFor (float height, bool bold) noexcept;
juce::Typeface::Ptr typefaceOf (InterFace face);
} // namespace orlisk::ui
