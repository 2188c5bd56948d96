// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/EditorPainting.h"
#include "editor/EditorSettings.h"
#include "editor/EditorState.h"

#include <BinaryData.h>

using orlisk::Param;

namespace
{
// Design coordinates of the children that are placed one by one.
void place (juce::Component& c, int x, int y, int w, int h) { c.setBounds (x, y, w, h); }

// Pairs each (x, width) entry, in order, with buttons 0, 1, 2 and so on. buttons[i++] is not
// bounds-checked, so the list must not be longer than N.
template <size_t N>
void placeRow (std::array<orlisk::ui::OrliskModeButton, N>& buttons, int y, int h,
               std::initializer_list<std::pair<int, int>> xAndWidth)
{
    size_t i = 0;
    for (const auto& [x, w] : xAndWidth)
        buttons[i++].setBounds (x, y, w, h);
}
} // namespace

HalvernOrliskAudioProcessorEditor::HalvernOrliskAudioProcessorEditor (HalvernOrliskAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p), params (p.apvts)
{
    // The look-and-feel is installed before any child is created or configured, so the children
    // draw with it from the start.
    setLookAndFeel (&lookAndFeel);
    setResizable (false, false);
    setSize (orlisk::editor::baseWidth, orlisk::editor::baseHeight);

    // settings stays a member because applyScaleChoice later writes the chosen scale back into it.
    settings = orlisk::editor::openSettings();
    uiScale = orlisk::editor::storedUiScale (settings.get());

    // Decoded here rather than through JUCE's image cache, whose purge timer outlives the editor
    // and would then be stopped wherever JUCE shuts down: in a plug-in, a host thread that is no
    // longer the message thread once the UI has closed.
    logoImage = orlisk::ui::prepareLogo (
        juce::ImageFileFormat::loadFrom (BinaryData::halvern_symbol_png, BinaryData::halvern_symbol_pngSize));

    configureControls();
    configurePresetBar();
    configureScaleBox();

    // Children are added in this order, which sets their z-order: each one added later lies over
    // the earlier ones.
    for (auto* slider : { &inputGainSlider, &compressSlider, &makeupSlider, &gateSlider })
        addAndMakeVisible (slider);
    addAndMakeVisible (gateValueLabel);
    addAndMakeVisible (gateIndicator);
    addAndMakeVisible (denoiseSlider);
    addAndMakeVisible (denoiseValueLabel);
    addAndMakeVisible (denoiseIndicator);
    for (auto* slider : { &deEsserSlider, &presenceSlider, &broadcastFitSlider, &spreadSlider, &roomSlider,
                          &roomTiltSlider, &widthTiltSlider })
        addAndMakeVisible (slider);
    addAndMakeVisible (roomTiltDisplay);
    addAndMakeVisible (widthTiltDisplay);
    for (auto* slider : { &colorSlider, &glueSlider, &outputGainSlider, &ceilingSlider })
        addAndMakeVisible (slider);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (presetModifiedLabel); // above the preset box, where the two overlap
    for (auto* button : { &previousPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton,
                          &compareAButton, &compareBButton })
        addAndMakeVisible (button);
    addAndMakeVisible (scaleBox);
    addAndMakeVisible (oversampling2xButton);
    addAndMakeVisible (oversampling4xButton);
    for (auto* toggle : { &compressToggle, &eqToggle, &microShiftToggle, &spaceToggle, &densityToggle, &softClipToggle,
                          &autoLevelToggle, &bypassToggle })
        addAndMakeVisible (toggle);
    for (auto& b : lowCutButtons)
        addAndMakeVisible (b);
    for (auto& b : eqModeButtons)
        addAndMakeVisible (b);
    for (auto& b : fitProfileButtons)
        addAndMakeVisible (b);
    for (auto& b : roomModeButtons)
        addAndMakeVisible (b);
    for (auto& b : shiftModeButtons)
        addAndMakeVisible (b);
    for (auto& b : colorTypeButtons)
        addAndMakeVisible (b);
    // After the low cut's, whose "OFF" and "60 Hz" a search by text finds first.
    for (auto& b : dehumButtons)
        addAndMakeVisible (b);
    addAndMakeVisible (glueMeter);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (reductionMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (loudnessReadout);
    addAndMakeVisible (noiseDisplay);
    addAndMakeVisible (autoLevelTargetButton);

    // Each entry ties a section's on/off parameter to the controls that dim when the section is
    // off. updateSectionStates walks the entries by index, and SectionFlags::on uses the same
    // indices.
    sectionGroups = { {
        { Param::compressEnabled, { &compressSlider, &makeupSlider } },
        { Param::eqEnabled,
          { &presenceSlider, &eqModeButtons[0], &eqModeButtons[1], &eqModeButtons[2], &broadcastFitSlider,
            &fitProfileButtons[0], &fitProfileButtons[1] } },
        { Param::spaceEnabled,
          { &roomSlider, &roomModeButtons[0], &roomModeButtons[1], &roomModeButtons[2], &roomTiltSlider,
            &roomTiltDisplay } },
        { Param::microShift,
          { &spreadSlider, &shiftModeButtons[0], &shiftModeButtons[1], &shiftModeButtons[2], &widthTiltSlider,
            &widthTiltDisplay } },
        { Param::densityEnabled, { &colorSlider, &glueSlider, &glueMeter } },
    } };
    // Index 4 is the density group, and its nine colour-type buttons are appended to it here.
    for (auto& b : colorTypeButtons)
        sectionGroups[4].controls.push_back (&b);

    // The sync and update calls give buttons and readouts their state before the first timer tick,
    // which comes 33 ms later.
    createAttachments();
    syncChoiceButtons();
    updateOversamplingButtons();
    updateAutoLevelTargetButton();
    updateDehumAutoButton();

    // The preset the processor last loaded, with "*" when the sound has changed since, also in a
    // project the host has just reopened.
    showLoadedPreset();
    // This overrides, for this button only, the buttonColourId that the look-and-feel sets for
    // every text button.
    compareAButton.setColour (juce::TextButton::buttonColourId,
                              orlisk::palette::withAlphaByte (orlisk::palette::blue, 0xb2));

    startTimer (33);
    // applyScale comes last because it sets each child's transform through resized, so every child
    // must already be added.
    applyScale();
}

HalvernOrliskAudioProcessorEditor::~HalvernOrliskAudioProcessorEditor()
{
    // The timer stops first, so no callback runs while members are being torn down. The callbacks
    // cleared next cannot then fire into a half-destroyed editor.
    stopTimer();

    presetBox.onChange = nullptr;
    scaleBox.onChange = nullptr;
    for (auto* button : { &previousPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton,
                          &compareAButton, &compareBButton, &oversampling2xButton, &oversampling4xButton,
                          &autoLevelTargetButton })
        button->onClick = nullptr;
    loudnessReadout.onReset = nullptr;
    loudnessReadout.onResetOnPlayChanged = nullptr;

    // The look-and-feel is detached before the lookAndFeel member is destroyed, which happens
    // after this body; JUCE requires that a LookAndFeel outlive the components using it.
    setLookAndFeel (nullptr);

    // Attachments are released in reverse order of creation, all button attachments before the
    // slider attachments.
    for (auto it = buttonAttachments.rbegin(); it != buttonAttachments.rend(); ++it)
        it->reset();
    for (auto it = sliderAttachments.rbegin(); it != sliderAttachments.rend(); ++it)
        it->reset();
}

void HalvernOrliskAudioProcessorEditor::resized()
{
    // All numbers are design coordinates at scale 1. The scale comes only from the transforms set
    // at the end, so calling this again simply re-applies the same bounds.
    place (compareAButton, 421, 31, 34, 38);
    place (compareBButton, 461, 31, 34, 38);
    place (previousPresetButton, 507, 31, 38, 38);
    place (presetBox, 553, 31, 238, 38);
    place (presetModifiedLabel, 739, 31, 20, 38);
    place (nextPresetButton, 799, 31, 38, 38);
    place (savePresetButton, 845, 31, 62, 38);
    place (deletePresetButton, 915, 31, 39, 38);
    place (scaleBox, 974, 31, 84, 38);
    place (oversampling2xButton, 1167, 31, 42, 38);
    place (oversampling4xButton, 1215, 31, 42, 38);
    place (bypassToggle, 1272, 29, 122, 40);

    // 1  INPUT + DE-ESS
    place (inputGainSlider, 25, 185, 166, 215);
    placeRow (lowCutButtons, 421, 38, { { 28, 49 }, { 81, 54 }, { 139, 49 } });
    place (deEsserSlider, 39, 506, 138, 185);

    // 2  COMPRESS + GATE
    place (compressSlider, 224, 185, 166, 215);
    place (makeupSlider, 238, 506, 138, 185);
    place (gateIndicator, 336, 404, 66, 16);
    place (gateSlider, 344, 420, 52, 48);
    place (gateValueLabel, 340, 470, 60, 18);
    place (compressToggle, 368, 122, 30, 30);
    // Denoise mirrors the gate across the compress knob; De-Hum's column stands between them.
    place (denoiseIndicator, 214, 404, 66, 16);
    place (denoiseSlider, 218, 420, 52, 48);
    place (denoiseValueLabel, 214, 470, 60, 18);
    // The three De-Hum buttons are 15 px tall with a 16 px step, at y 419, 435 and 451.
    for (size_t i = 0; i < dehumButtons.size(); ++i)
        dehumButtons[i].setBounds (280, 419 + 16 * (int) i, 50, 15);

    // 3  MAGIC EQ
    place (presenceSlider, 437, 185, 166, 215);
    placeRow (eqModeButtons, 421, 38, { { 440, 49 }, { 493, 54 }, { 551, 49 } });
    place (broadcastFitSlider, 442, 535, 84, 102);
    place (fitProfileButtons[0], 532, 535, 76, 38);
    place (fitProfileButtons[1], 532, 579, 76, 38);
    place (eqToggle, 580, 122, 30, 30);

    // 4  SPACE
    place (roomSlider, 649, 185, 166, 215);
    place (spaceToggle, 792, 122, 30, 30);
    placeRow (roomModeButtons, 421, 38, { { 652, 49 }, { 705, 54 }, { 763, 49 } });
    place (roomTiltSlider, 690, 535, 84, 78);
    place (roomTiltDisplay, 693, 613, 78, 24);

    // 5  WIDTH
    place (spreadSlider, 845, 185, 166, 215);
    place (microShiftToggle, 972, 122, 30, 30);
    placeRow (shiftModeButtons, 421, 38, { { 849, 49 }, { 902, 54 }, { 960, 47 } });
    place (widthTiltSlider, 886, 535, 84, 78);
    place (widthTiltDisplay, 889, 613, 78, 24);

    // 6  DENSITY: a three-by-three matrix of colour types
    place (colorSlider, 1029, 185, 101, 215);
    place (glueSlider, 1138, 185, 101, 215);
    // i % 3 picks the column and i / 3 the row. For example, i = 5 lands at column 2, row 1, which
    // is (1174, 516).
    for (size_t i = 0; i < colorTypeButtons.size(); ++i)
        colorTypeButtons[i].setBounds (1032 + 71 * (int) (i % 3), 470 + 46 * (int) (i / 3), 62, 38);
    place (glueMeter, 1034, 642, 200, 34);
    place (densityToggle, 1204, 122, 30, 30);

    // 7  OUTPUT
    place (outputGainSlider, 1258, 185, 132, 215);
    place (softClipToggle, 1262, 421, 124, 34);
    place (autoLevelToggle, 1262, 470, 60, 34);
    place (autoLevelTargetButton, 1326, 470, 60, 34);
    place (ceilingSlider, 1282, 535, 84, 102);

    place (inputMeter, 18, 750, 441, 82);
    place (reductionMeter, 485, 750, 441, 82);
    place (outputMeter, 952, 750, 442, 82);
    // The loudness readout sits in the footer, under the output meter; Denoise's picture under the
    // input meter, in the same frame.
    place (loudnessReadout, 860, 840, 526, 42);
    place (noiseDisplay, 26, 840, 426, 42);

    // One transform scales the whole layout; no bounds are recomputed for the scale. The tooltip
    // window places itself in the editor's real coordinates.
    const auto scale = juce::AffineTransform::scale (uiScale);
    // Every child but the tooltip window gets the scale transform, so each is laid out at design
    // coordinates and drawn scaled.
    for (auto* child : getChildren())
        if (child != &tooltipWindow)
            child->setTransform (scale);
}

void HalvernOrliskAudioProcessorEditor::applyScale()
{
    // The scale is clamped to 75–125 %. resized is called explicitly because setSize triggers it
    // only when the size actually changes, and the transforms must follow uiScale either way.
    uiScale = juce::jlimit (0.75f, 1.25f, uiScale);
    const auto size = orlisk::editor::editorBoundsForScale (uiScale);
    setSize (size.getWidth(), size.getHeight());
    resized();
    repaint();
}

void HalvernOrliskAudioProcessorEditor::applyScaleChoice()
{
    // The scale box's item IDs are percentages, so ID 100 gives 1.0. With nothing selected,
    // getSelectedId returns 0, which clamps to 0.75. The value is stored before it is applied.
    uiScale = juce::jlimit (0.75f, 1.25f, (float) scaleBox.getSelectedId() * 0.01f);
    orlisk::editor::storeUiScale (settings.get(), uiScale);
    applyScale();
}

void HalvernOrliskAudioProcessorEditor::selectScale (int percent)
{
    // The synchronous notification means any onChange handler on scaleBox runs before this
    // returns.
    scaleBox.setSelectedId (percent, juce::sendNotificationSync);
}

float HalvernOrliskAudioProcessorEditor::rawValue (Param p) const noexcept
{
    // A relaxed atomic load: each parameter is read on its own, with no ordering against the other
    // reads.
    return params[p].load (std::memory_order_relaxed);
}

void HalvernOrliskAudioProcessorEditor::updateSectionStates()
{
    SectionFlags now;
    now.valid = true;
    for (size_t i = 0; i < sectionGroups.size(); ++i)
    {
        // A section counts as on at 0.5 or above. Alpha is set on every tick, but repaint happens
        // only on the first call (valid still false) or when the on/off pattern changes.
        const bool on = rawValue (sectionGroups[i].sectionSwitch) >= 0.5f;
        now.on[i] = on;
        for (auto* control : sectionGroups[i].controls)
            control->setAlpha (on ? 1.0f : orlisk::editor::dimmedAlpha);
    }

    // The section cards show the switches, so the whole editor repaints when one changes.
    if (! sectionFlagsCache.valid || now.on != sectionFlagsCache.on)
    {
        sectionFlagsCache = now;
        repaint();
    }
}

void HalvernOrliskAudioProcessorEditor::timerCallback()
{
    // The makeup knob is disabled whenever compression is off, in addition to being dimmed with
    // its section.
    makeupSlider.setEnabled (rawValue (Param::compressEnabled) >= 0.5f);
    updateSectionStates();

    // Tilt values are clamped to the parameter's range before the displays see them.
    for (const auto& [display, tilt] : { std::pair (&roomTiltDisplay, Param::roomTilt),
                                          std::pair (&widthTiltDisplay, Param::widthTilt) })
        display->setTiltDb (
            juce::jlimit (orlisk::infoFor (tilt).minValue, orlisk::infoFor (tilt).maxValue, rawValue (tilt)));

    auto& p = processorRef;
    // The meter values are read once per tick into meters, and each meter is repainted on every
    // tick.
    const auto meters = p.getMeters();
    inputMeter.updateLevels (meters.inputLeftPeakDb, meters.inputRightPeakDb);
    inputMeter.repaint();
    reductionMeter.updateReduction (meters.levelerReductionDb, meters.outputCorrelation);
    reductionMeter.repaint();
    outputMeter.updateLevels (meters.outputLeftPeakDb, meters.outputRightPeakDb);
    outputMeter.repaint();
    loudnessReadout.update (p.getLoudnessReadout(), (int) rawValue (Param::autoLevelTarget),
                            p.getLoudnessResetOnPlay());
    updateAutoLevelTargetButton();

    // The full-scale reduction passed to meterReduction differs per indicator: 12 dB for glue, 24
    // dB for the gate and 30 dB for denoise.
    glueMeter.setReductionDb (orlisk::editor::meterReduction (meters.glueReductionDb, 12.0f));
    gateValueLabel.setText (orlisk::gateValueToText (rawValue (Param::gate)), juce::dontSendNotification);
    gateIndicator.setReductionDb (orlisk::editor::meterReduction (meters.gateReductionDb, 24.0f));

    const float denoise = rawValue (Param::denoise);
    // Denoise counts as on only above 0. At 0 its indicator shows no reduction and its label reads
    // OFF. Otherwise the label shows the rounded value, so 37.6 reads "38 %".
    const bool denoiseOn = denoise > 0.0f;
    const auto& denoiseReadout = p.getDenoiseReadout();
    noiseDisplay.update (denoiseReadout, denoiseOn);
    denoiseIndicator.setReductionDb (
        denoiseOn ? orlisk::editor::meterReduction (denoiseReadout.reductionDb.load (std::memory_order_relaxed), 30.0f)
                  : 0.0f);
    denoiseValueLabel.setText (denoiseOn ? juce::String (juce::roundToInt (denoise)) + " %" : juce::String ("OFF"),
                               juce::dontSendNotification);
    updateDehumAutoButton();

    // Follows a program change or a restore made by the host.
    showLoadedPreset();
    // A state the host restores may carry the other oversampling quality.
    updateOversamplingButtons();

    // Runs on every tick, so button selections follow automation and state restores.
    syncChoiceButtons();
}


void HalvernOrliskAudioProcessorEditor::syncChoiceButtons()
{
    auto sync = [this] (auto& buttons, Param p, bool clampToRange)
    {
        // Only the button whose index matches the mapped value is selected, and every other button
        // in the group is deselected. Only the room mode passes clampToRange as true.
        const int selected = orlisk::editor::selectedChoiceButton (rawValue (p), (int) buttons.size(), clampToRange);
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i].setSelected ((int) i == selected);
    };
    sync (lowCutButtons, Param::lowCutMode, false);
    sync (eqModeButtons, Param::eqMode, false);
    sync (fitProfileButtons, Param::broadcastFitProfile, false);
    sync (roomModeButtons, Param::roomMode, true);
    sync (shiftModeButtons, Param::microShiftMode, false);
    sync (colorTypeButtons, Param::colorType, false);
    sync (dehumButtons, Param::dehum, false);
}
