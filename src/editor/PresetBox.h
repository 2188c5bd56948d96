// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orlisk::ui
{
// The preset menu. A plain combo box says nothing when the user picks the item already shown;
// a preset menu reloads it then, discarding the changes made since.
class OrliskPresetBox : public juce::ComboBox
{
public:
    // Called when the user picks the item that is already selected.
    std::function<void()> onChosenAgain;

    void showPopup() override;

    // What a pick from the menu does: the selection changes with notification, or, for the item
    // already selected, onChosenAgain runs. 0 (the menu dismissed) does nothing.
    void itemPicked (int itemId);
};
} // namespace orlisk::ui
