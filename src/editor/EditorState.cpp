// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorState.h"

#include <cmath>

namespace orlisk::editor
{
int selectedChoiceButton (float rawValue, int numButtons, bool clampToRange) noexcept
{
    // Non-finite values count as 0 and others are clamped to ±1e6, so the rounding below fits in
    // an int; 2.6 selects button 3.
    const float value = std::isfinite (rawValue) ? juce::jlimit (-1.0e6f, 1.0e6f, rawValue) : 0.0f;
    const int index = (int) std::lround (value);
    if (clampToRange)
        return juce::jlimit (0, numButtons - 1, index);
    // Unclamped, 3.4 with three buttons gives -1.
    return index >= 0 && index < numButtons ? index : -1;
}

float meterReduction (float db, float maxDb) noexcept
{
    // The negated test also sends NaN to 0.
    if (! (db > 0.0f))
        return 0.0f;
    return std::min (db, maxDb);
}
} // namespace orlisk::editor
