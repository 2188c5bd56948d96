// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orlisk::ui
{
// The overlay through which a user preset is named, an overwrite confirmed or a deletion
// confirmed. An empty name builds a save panel; any other name a delete panel for that preset.
// Not modal: the editor around it stays usable. Its owner decides when it goes away; the panel
// never deletes itself.
class OrliskPresetPanel : public juce::Component
{
public:
    explicit OrliskPresetPanel (const juce::String& presetToDelete);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // After a name clash: the name is fixed and the next confirm replaces that preset.
    void showOverwrite (const juce::String& existingName);

    juce::String title() const;
    juce::String message() const;

    std::function<void (const juce::String& name, bool confirmed)> onConfirm;
    std::function<void()> onCancel;

    juce::TextEditor nameEditor;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton { "CANCEL" };
    juce::String targetName;
    bool overwriteMode = false;
    bool deleteMode = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskPresetPanel)
};
} // namespace orlisk::ui
