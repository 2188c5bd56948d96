#include "PresetPanel.h"

#include "Palette.h"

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

void OrliskPresetPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff26344b), 0.0f, juce::Colour (0xff0b111e),
                                                       bounds.getHeight()));
    g.fillRoundedRectangle (bounds, 12.0f);
}

void OrliskPresetPanel::resized()
{
    const int w = getWidth();
    const int y = deleteMode ? 88 : 128;
    nameEditor.setBounds (22, 78, w - 44, 36);
    cancelButton.setBounds (w - 190, y, 76, 34);
    confirmButton.setBounds (w - 106, y, 84, 34);
}
} // namespace orlisk::ui
