// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetPanel.h"

#include "Palette.h"
#include "UiFonts.h"

namespace orlisk::ui
{
using namespace orlisk::palette;

OrliskPresetPanel::OrliskPresetPanel (const juce::String& presetToDelete)
    : targetName (presetToDelete), deleteMode (presetToDelete.isNotEmpty())
{
    nameEditor.setText ("My Voice Preset", true);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff080e1b));
    nameEditor.setColour (juce::TextEditor::outlineColourId, border);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, blue);
    nameEditor.setColour (juce::TextEditor::textColourId, text);

    confirmButton.setButtonText (deleteMode ? "DELETE" : "SAVE");

    addAndMakeVisible (nameEditor);
    if (deleteMode)
        nameEditor.setVisible (false);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);

    // Confirm passes the stored name in delete mode and the trimmed text otherwise, so an empty or
    // all-space name does nothing. The flag is false only for a first save, which lets the owner
    // check for a clash and call showOverwrite.
    confirmButton.onClick = [this]
    {
        const auto name = deleteMode ? targetName : nameEditor.getText().trim();
        if (name.isNotEmpty() && onConfirm != nullptr)
            onConfirm (name, overwriteMode || deleteMode);
    };
    cancelButton.onClick = [this]
    {
        if (onCancel != nullptr)
            onCancel();
    };
}

// The editor is disabled so the name cannot change between the clash and the confirm; setText
// sends no change message.
void OrliskPresetPanel::showOverwrite (const juce::String& existingName)
{
    overwriteMode = true;
    targetName = existingName;
    nameEditor.setText (existingName, false);
    nameEditor.setEnabled (false);
    confirmButton.setButtonText ("OVERWRITE");
    // Needed because title() and message() both depend on overwriteMode.
    repaint();
}

juce::String OrliskPresetPanel::title() const
{
    if (deleteMode)
        return "DELETE USER PRESET?";
    return overwriteMode ? "REPLACE USER PRESET?" : "SAVE PRESET AS";
}

juce::String OrliskPresetPanel::message() const
{
    if (deleteMode)
        return "Delete " + targetName + "? This cannot be undone.";
    if (overwriteMode)
        return targetName + " already exists. Confirm overwrite.";
    return "Store every automatable control and quality setting.";
}

void OrliskPresetPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // A dark copy of the body, 6 px lower, is drawn first, so it shows below the gradient body as
    // a shadow.
    g.setColour (withAlphaByte (black, 0x94));
    g.fillRoundedRectangle (0.0f, 6.0f, w, h, 12.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff26344b), 0.0f, juce::Colour (0xff0b111e), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);
    g.setColour (withAlphaByte (white, 0x1c));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 12.0f, 1.0f);

    // The text keeps a 22 px margin on each side; the clamp stops narrow panels from giving it a
    // negative width.
    const float textWidth = std::max (0.0f, w - 44.0f);
    g.setColour (text);
    g.setFont (uiFont (16.0f, true));
    g.drawText (title(), juce::Rectangle<float> (22.0f, 17.0f, textWidth, 25.0f), juce::Justification::centredLeft,
                true);
    g.setColour (mutedText);
    g.setFont (uiFont (10.0f, false));
    g.drawText (message(), juce::Rectangle<float> (22.0f, 45.0f, textWidth, 22.0f), juce::Justification::centredLeft,
                true);
}

void OrliskPresetPanel::resized()
{
    const int w = getWidth();
    // Delete panels have no name field, so the buttons move up. With the editor's bounds, the
    // buttons end 22 px inside every edge: 440 wide gives x 250 and 334, with confirm ending at
    // 418. 128+34 leaves 22 of 184; 88+34 leaves 22 of 144.
    const int y = deleteMode ? 88 : 128;
    nameEditor.setBounds (22, 78, w - 44, 36);
    cancelButton.setBounds (w - 190, y, 76, 34);
    confirmButton.setBounds (w - 106, y, 84, 34);
}
} // namespace orlisk::ui
