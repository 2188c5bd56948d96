// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orlisk::ui
{
// One item of a choice parameter. A group is exclusive only through its parameter: the editor
// marks the button whose index the parameter holds, and gives each its item's text and its
// section's accent.
class OrliskModeButton : public juce::Button
{
public:
    OrliskModeButton() : juce::Button ({}) {}

    void setAccent (juce::Colour newAccent) { accent = newAccent; }

    // Repaints only on change.
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Colour accent;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskModeButton)
};
} // namespace orlisk::ui
