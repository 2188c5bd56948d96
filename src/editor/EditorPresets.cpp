// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/UiFonts.h"
#include "presets/UserPresets.h"

using namespace orlisk::palette;
using orlisk::ui::OrliskPresetPanel;

namespace
{
// Menu item IDs: factory program i is i + 1; user preset i is firstUserPresetId + i.
constexpr int firstUserPresetId = 1000;

juce::File presetFolder() { return orlisk::presets::getUserPresetDirectory(); }

// A listed name stands for its own file only when cleaning leaves it unchanged. A file made
// outside the plug-in (" Night", "Night?") would otherwise point at another preset, which must
// never be loaded or deleted in its place.
bool namesItsOwnFile (const juce::String& listedName)
{
    return listedName.isNotEmpty() && orlisk::presets::presetFileBaseName (listedName) == listedName;
}
} // namespace

void HalvernOrliskAudioProcessorEditor::configurePresetBar()
{
    presetBox.setTooltip ("Factory and user presets");
    presetBox.setName ("Preset");
    refreshPresetMenu ({});
    presetBox.onChange = [this] { presetChosen(); };
    presetBox.onChosenAgain = [this] { presetChosen(); }; // reloads, discarding the changes

    presetModifiedLabel.setText ("*", juce::dontSendNotification);
    presetModifiedLabel.setJustificationType (juce::Justification::centred);
    presetModifiedLabel.setColour (juce::Label::textColourId, amber.brighter (0.18f));
    presetModifiedLabel.setFont (orlisk::ui::uiFont (17.0f, true));
    presetModifiedLabel.setInterceptsMouseClicks (false, false);
    presetModifiedLabel.setVisible (false);

    savePresetButton.setTooltip ("Save all current parameters as a user preset");
    deletePresetButton.setTooltip ("Delete the selected user preset");
    compareAButton.setTooltip ("Store/switch to comparison state A");
    compareBButton.setTooltip ("Store/switch to comparison state B");
    compareAButton.setClickingTogglesState (false);
    compareBButton.setClickingTogglesState (false);

    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    deletePresetButton.onClick = [this] { deleteSelectedUserPreset(); };
    compareAButton.onClick = [this] { switchAB (0); };
    compareBButton.onClick = [this] { switchAB (1); };
}

void HalvernOrliskAudioProcessorEditor::refreshPresetMenu (const juce::String& nameToSelect)
{
    presetBox.clear (juce::dontSendNotification);
    presetBox.addSectionHeading ("FACTORY PRESETS");
    for (int i = 0; i < processorRef.getNumPrograms(); ++i)
    {
        auto name = processorRef.getProgramName (i);
        presetBox.addItem (name.isNotEmpty() ? name : "Preset " + juce::String (i + 1), i + 1);
    }

    userPresetNames = orlisk::presets::listPresetNames (presetFolder());
    if (! userPresetNames.isEmpty())
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("USER PRESETS");
        for (int i = 0; i < userPresetNames.size(); ++i)
            if (userPresetNames[i].isNotEmpty()) // a file named only by the extension keeps its index
                presetBox.addItem (userPresetNames[i], firstUserPresetId + i);
    }

    // Without notification: a refresh never loads anything.
    const int index = nameToSelect.isNotEmpty() ? userPresetNames.indexOf (nameToSelect) : -1;
    presetBox.setSelectedId (index >= 0 ? firstUserPresetId + index : processorRef.getCurrentProgram() + 1,
                             juce::dontSendNotification);
}

void HalvernOrliskAudioProcessorEditor::showLoadedPreset()
{
    const auto loaded = processorRef.getLoadedPreset();
    presetModifiedLabel.setVisible (loaded.changed);
    if (loaded.name.isEmpty() || presetBox.getText() == loaded.name)
        return;

    // The factory program when it carries the name, else the user preset of that name; a preset
    // whose file is not here (a project from another machine) is still named. Never loads.
    const int program = processorRef.getCurrentProgram();
    const int index = userPresetNames.indexOf (loaded.name);
    if (processorRef.getProgramName (program) == loaded.name)
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
    else if (index >= 0)
        presetBox.setSelectedId (firstUserPresetId + index, juce::dontSendNotification);
    else
        presetBox.setText (loaded.name, juce::dontSendNotification);
}

void HalvernOrliskAudioProcessorEditor::presetChosen()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
    {
        abReady = false;
        return;
    }

    if (id < firstUserPresetId)
    {
        processorRef.setCurrentProgram (id - 1);
        takeLoadedState (processorRef.getProgramName (id - 1));
    }
    else
    {
        const int index = id - firstUserPresetId;
        if (index >= userPresetNames.size())
        {
            abReady = false;
            return;
        }
        loadUserPreset (index);
        takeLoadedState (userPresetNames[index]);
    }
}

void HalvernOrliskAudioProcessorEditor::loadUserPreset (int index)
{
    // A preset that cannot be read loads nothing; the menu still shows it as chosen.
    const auto& name = userPresetNames.getReference (index);
    if (namesItsOwnFile (name))
        orlisk::presets::loadPreset (processorRef, presetFolder(), name);
}

void HalvernOrliskAudioProcessorEditor::takeLoadedState (const juce::String& loadedName)
{
    // What was just loaded or saved is the reference for the modified marker, and A/B starts afresh.
    processorRef.markPresetLoaded (loadedName);
    presetModifiedLabel.setVisible (false);
    abReady = false;
    updateOversamplingButtons(); // a preset carries its own oversampling quality
}

void HalvernOrliskAudioProcessorEditor::stepFactoryPreset (int step)
{
    // Wraps around the factory programs and never visits user presets.
    const int count = std::max (1, processorRef.getNumPrograms());
    const int current = juce::jlimit (0, count - 1, processorRef.getCurrentProgram());
    presetBox.setSelectedId ((current + step + count) % count + 1, juce::sendNotificationSync);
}

void HalvernOrliskAudioProcessorEditor::showSavePresetDialog()
{
    auto savePanel = std::make_unique<OrliskPresetPanel> (juce::String());
    savePanel->onConfirm = [this] (const juce::String& name, bool confirmed) { performPresetSave (name, confirmed); };
    savePanel->onCancel = [this] { closePresetPanelLater(); };
    openPresetPanel (std::move (savePanel), savePanelBounds);
}

void HalvernOrliskAudioProcessorEditor::performPresetSave (const juce::String& name, bool overwriteConfirmed)
{
    const auto folder = presetFolder();

    // The file is written under the cleaned name, so the clash is looked for among cleaned names:
    // no preset is ever replaced without the user confirming it.
    if (! overwriteConfirmed)
    {
        const auto replaced = orlisk::presets::presetReplacedBySave (folder, userPresetNames, name);
        if (replaced.isNotEmpty())
        {
            if (presetPanel != nullptr)
                presetPanel->showOverwrite (replaced);
            return;
        }
    }

    // A failed save changes nothing and leaves the panel open as it is. The file names itself as
    // the preset loaded, unchanged, as the processor will once the save has succeeded.
    const auto savedName = orlisk::presets::sanitisePresetName (name);
    if (! orlisk::presets::savePreset (processorRef.getStateAsPreset (savedName), folder, savedName))
        return;

    // Selected by the name the file got, which is what the menu lists.
    refreshPresetMenu (savedName);
    takeLoadedState (savedName);
    closePresetPanelLater();
}

void HalvernOrliskAudioProcessorEditor::deleteSelectedUserPreset()
{
    const int index = presetBox.getSelectedId() - firstUserPresetId;
    if (! juce::isPositiveAndBelow (index, userPresetNames.size()) || userPresetNames[index].isEmpty())
        return; // a factory program or nothing is selected

    auto deletePanel = std::make_unique<OrliskPresetPanel> (userPresetNames[index]);
    deletePanel->onConfirm = [this] (const juce::String& name, bool) { deleteUserPreset (name); };
    deletePanel->onCancel = [this] { closePresetPanelLater(); };
    openPresetPanel (std::move (deletePanel), deletePanelBounds);
}

void HalvernOrliskAudioProcessorEditor::deleteUserPreset (const juce::String& name)
{
    // A preset whose file has gone leaves the menu as it was. The sound of a deleted preset is
    // named after the factory program the menu then shows.
    if (namesItsOwnFile (name) && orlisk::presets::deletePreset (presetFolder(), name))
    {
        refreshPresetMenu ({});
        if (processorRef.getLoadedPreset().name == name)
            processorRef.renameLoadedPreset (processorRef.getProgramName (processorRef.getCurrentProgram()));
    }
    closePresetPanelLater();
}

void HalvernOrliskAudioProcessorEditor::openPresetPanel (std::unique_ptr<OrliskPresetPanel> panelToOpen,
                                                         juce::Rectangle<int> bounds)
{
    // At most one panel: an open one goes without its callbacks being called.
    presetPanel = std::move (panelToOpen);
    addAndMakeVisible (*presetPanel);
    presetPanel->setBounds (bounds);
    presetPanel->setTransform (juce::AffineTransform::scale (uiScale));
    presetPanel->toFront (true);
}

void HalvernOrliskAudioProcessorEditor::closePresetPanelLater()
{
    if (presetPanel == nullptr)
        return;

    // The panel is usually closed from its own button's callback, so it is only hidden here and
    // destroyed from the message loop. By then the editor may be gone, or another panel may have
    // replaced this one; then there is nothing left to do.
    presetPanel->setVisible (false);
    juce::Component::SafePointer<HalvernOrliskAudioProcessorEditor> editor (this);
    juce::Component::SafePointer<juce::Component> closing (presetPanel.get());
    juce::MessageManager::callAsync (
        [editor, closing]
        {
            if (editor == nullptr || closing == nullptr || editor->presetPanel.get() != closing.getComponent())
                return;
            editor->presetPanel.reset();
            editor->repaint();
        });
}

void HalvernOrliskAudioProcessorEditor::switchAB (int slot)
{
    slot = slot == 0 ? 0 : 1;

    // The first press after a load or a save starts from the state of that moment in both slots.
    if (! abReady)
    {
        abStates[0] = processorRef.copyParameterState();
        abStates[1] = abStates[0].createCopy();
        activeAB = 0;
        abReady = true;
    }

    // The slot being left keeps the live state; the other one becomes live.
    if (slot != activeAB)
    {
        abStates[(size_t) activeAB] = processorRef.copyParameterState();
        processorRef.replaceParameterState (abStates[(size_t) slot]);
        activeAB = slot;
    }
    showActiveAB();
}

void HalvernOrliskAudioProcessorEditor::showActiveAB()
{
    const auto active = withAlphaByte (blue, 0xb2), idle = juce::Colour (0xff152137);
    compareAButton.setColour (juce::TextButton::buttonColourId, activeAB == 0 ? active : idle);
    compareBButton.setColour (juce::TextButton::buttonColourId, activeAB == 1 ? active : idle);
    compareAButton.repaint();
    compareBButton.repaint();
    repaint();
}
