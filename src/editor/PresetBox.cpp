// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetBox.h"

namespace orlisk::ui
{
void OrliskPresetBox::showPopup()
{
    // As the combo box shows its menu, with the selected item ticked, but the result goes to
    // itemPicked.
    auto menu = *getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == getSelectedId();

    // The box's own text label sets the height of the menu's items, as for any combo box.
    juce::Label fallbackLabel;
    auto* textLabel = &fallbackLabel;
    for (auto* child : getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            textLabel = l;

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);
    menu.showMenuAsync (lf.getOptionsForComboBoxPopupMenu (*this, *textLabel),
                        [safeThis = juce::Component::SafePointer<OrliskPresetBox> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->itemPicked (result);
                        });
}

void OrliskPresetBox::itemPicked (int itemId)
{
    hidePopup();
    if (itemId == 0)
        return;
    if (itemId == getSelectedId())
    {
        if (onChosenAgain)
            onChosenAgain();
        return;
    }
    setSelectedId (itemId, juce::sendNotificationSync);
}
} // namespace orlisk::ui
