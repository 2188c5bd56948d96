// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/UiFonts.h"

using orlisk::Param;
using namespace orlisk::palette;

namespace
{
// A knob's double-click value, by its name: the parameter's default.
double knobDefault (const juce::String& name)
{
    if (name == "Compress")
        return 45.0;
    if (name == "De-Esser")
        return 30.0;
    if (name == "Presence")
        return 35.0;
    if (name == "Color")
        return 10.0;
    if (name == "Glue")
        return 15.0;
    if (name == "Ceiling")
        return -0.3;
    return 0.0;
}

juce::String times (const char* factor) { return juce::String::fromUTF8 ("\xc3\x97") + factor; }
} // namespace

void HalvernOrliskAudioProcessorEditor::configureSlider (juce::Slider& slider, const juce::String& name,
                                                         const juce::String& suffix, juce::Colour colour)
{
    slider.setName (name);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 24);
    slider.setTextValueSuffix (suffix);
    slider.setDoubleClickReturnValue (true, knobDefault (name));
    slider.setNumDecimalPlacesToDisplay (1);
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
}

void HalvernOrliskAudioProcessorEditor::configureToggle (juce::ToggleButton& toggle, juce::Colour accent,
                                                         bool powerSwitch, const juce::String& tooltip)
{
    toggle.setColour (juce::ToggleButton::tickColourId, accent);
    toggle.setTooltip (tooltip);
    if (powerSwitch)
    {
        // The switch shows only its glyph; its name stays for accessibility.
        toggle.getProperties().set ("sectionPower", true);
        toggle.setTitle (toggle.getButtonText());
        toggle.setButtonText ({});
    }
}

void HalvernOrliskAudioProcessorEditor::configureChoiceButton (ModeButton& button, const char* parameterID, int index,
                                                               const juce::String& tooltip)
{
    button.setTooltip (tooltip);
    button.onClick = [this, id = juce::String (parameterID), index]
    {
        if (auto* parameter = processorRef.apvts.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
            parameter->endChangeGesture();
        }
        syncChoiceButtons();
    };
}

void HalvernOrliskAudioProcessorEditor::configureControls()
{
    struct Knob
    {
        juce::Slider& slider;
        const char* name;
        const char* suffix;
        juce::Colour colour;
        const char* tooltip;
    };
    const Knob knobs[] {
        { inputGainSlider, "Input Gain", " dB", cyan, "Input trim: -18 to +18 dB" },
        { compressSlider, "Compress", " %", amber, "Stereo-linked soft-knee voice leveler: 0 to 100%" },
        { makeupSlider, "Makeup", " dB", amber.darker (0.05f), "Manual compressor makeup: -6 to +12 dB" },
        { gateSlider, "Gate", "", amber.darker (0.08f), "Soft voice gate threshold; 0 is fully bypassed" },
        { presenceSlider, "Presence", " %", purple, "Amount of the selected broad Magic EQ curve" },
        { broadcastFitSlider, "Broadcast Fit", " %", purple.brighter (0.08f),
          "Continuous dynamic voice-spectrum alignment to the selected broadcast profile" },
        { deEsserSlider, "De-Esser", " %", blue, "Wide-band sibilance control around 5-8 kHz" },
        { roomSlider, "Room", " %", lime, "Conservative close-room wet level: 0 to 100%" },
        { roomTiltSlider, "Room Tilt", " dB", lime.brighter (0.08f),
          "Wet-only room tilt: darker left, brighter right" },
        { spreadSlider, "Spread", " %", teal,
          "Subtle filtered dual-head \xc2\xb1"
          "cents width: 0 to 100%" },
        { widthTiltSlider, "Width Tilt", " dB", teal.brighter (0.08f),
          "Wet-only MicroShift tilt: darker left, brighter right" },
        { colorSlider, "Color", " %", magenta, "Gain-compensated character intensity: 0 to 100%" },
        { glueSlider, "Glue", " %", coral, "Final stereo-linked glue compression: 0 to 100%" },
        { outputGainSlider, "Output Gain", " dB", green, "Output trim before the adjustable safety ceiling" },
        { ceilingSlider, "Ceiling", " dBFS", green.brighter (0.08f),
          "Adjustable final safety ceiling: -6.0 to -0.1 dBFS" },
    };
    for (const auto& k : knobs)
    {
        k.slider.setTooltip (juce::String::fromUTF8 (k.tooltip)); // first, so that the value box shares it
        configureSlider (k.slider, k.name, k.suffix, k.colour);
    }

    // The gate knob is small and shows its threshold in a label of its own.
    gateSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    gateSlider.getProperties().set ("microKnob", true);
    gateValueLabel.setJustificationType (juce::Justification::centred);
    gateValueLabel.setColour (juce::Label::textColourId, text);
    gateValueLabel.setColour (juce::Label::outlineColourId, border);
    gateValueLabel.setFont (orlisk::ui::uiFont (8.6f, true));
    gateValueLabel.getProperties().set ("insetValue", true);

    configureToggle (compressToggle, amber, true, "Smoothly enable or bypass the voice leveler");
    configureToggle (eqToggle, purple, true, "Smoothly enable or bypass Magic EQ");
    configureToggle (microShiftToggle, teal, true,
                     juce::String::fromUTF8 ("Enable filtered dual-head \xc2\xb1"
                                             "cents MicroShift"));
    configureToggle (spaceToggle, lime, true, "Enable the selected close-room ambience");
    configureToggle (densityToggle, magenta, true, "Smoothly enable or bypass Color and Glue");
    configureToggle (softClipToggle, amber, false,
                     "Wide-knee analog-style peak rounding; safety ceiling remains active");
    configureToggle (autoLevelToggle, green, false,
                     "Slow auto level before output safety: input-referenced, or aimed at the target beside it");
    autoLevelTargetButton.setTooltip ("Auto Level target: INPUT follows the input's level; a LUFS figure levels "
                                      "the voice to that delivery loudness");
    autoLevelTargetButton.onClick = [this] { showAutoLevelTargetMenu(); };

    loudnessReadout.onReset = [this] { processorRef.resetLoudness(); };
    loudnessReadout.onResetOnPlayChanged = [this] (bool on) { processorRef.setLoudnessResetOnPlay (on); };
    configureToggle (bypassToggle, blue, false, "Smooth dry-signal global bypass");

    auto configureGroup = [this] (auto& buttons, const char* id, std::initializer_list<const char*> tooltips)
    {
        size_t i = 0;
        for (const auto* tip : tooltips)
        {
            configureChoiceButton (buttons[i], id, (int) i, tip);
            ++i;
        }
    };
    configureGroup (lowCutButtons, "lowCutMode",
                    { "Low Cut bypassed", "12 dB/oct high-pass at 60 Hz", "12 dB/oct high-pass at 90 Hz" });
    configureGroup (eqModeButtons, "eqMode",
                    { "Broad warm voice curve", "Broad open commercial voice curve", "Broad high-air voice curve" });
    configureGroup (fitProfileButtons, "broadcastFitProfile",
                    { "Broadcast Fit profile tuned for lower male voice ranges",
                      "Broadcast Fit profile tuned for higher female voice ranges" });
    configureGroup (roomModeButtons, "roomMode",
                    { "Quick room A: Wide Studio", "Quick room B: Control Room", "Quick room C: Promo Room" });
    configureGroup (shiftModeButtons, "microShiftMode",
                    { "Tight, focused and most mono-safe MicroShift", "Balanced default MicroShift character",
                      "Wider promo and imaging MicroShift character" });
    for (size_t i = 0; i < colorTypeButtons.size(); ++i)
        configureChoiceButton (colorTypeButtons[i], "colorType", (int) i, "Density character profile");

    oversampling2xButton.setButtonText (times ("2"));
    oversampling4xButton.setButtonText (times ("4"));
    oversampling2xButton.setTooltip (juce::String::fromUTF8 ("Oversampling \xc3\x97"
                                                             "2: normal quality and CPU"));
    oversampling4xButton.setTooltip (juce::String::fromUTF8 ("Oversampling \xc3\x97"
                                                             "4: high quality and higher CPU"));
    oversampling2xButton.onClick = [this] { chooseOversampling (0); };
    oversampling4xButton.onClick = [this] { chooseOversampling (1); };

    previousPresetButton.setTooltip ("Previous factory preset");
    nextPresetButton.setTooltip ("Next factory preset");
    previousPresetButton.onClick = [this] { stepFactoryPreset (-1); };
    nextPresetButton.onClick = [this] { stepFactoryPreset (1); };
}

void HalvernOrliskAudioProcessorEditor::configureScaleBox()
{
    for (const int percent : { 75, 85, 100, 125 })
        scaleBox.addItem (juce::String (percent) + "%", percent);
    scaleBox.setSelectedId (juce::roundToInt (uiScale * 100.0f), juce::dontSendNotification);
    scaleBox.setTooltip ("Interface scale");
    scaleBox.onChange = [this] { applyScaleChoice(); };
}

void HalvernOrliskAudioProcessorEditor::createAttachments()
{
    auto& state = processorRef.apvts;
    const std::pair<Param, juce::Slider*> knobs[] {
        { Param::inputGain, &inputGainSlider }, { Param::compress, &compressSlider },
        { Param::makeup, &makeupSlider },       { Param::gate, &gateSlider },
        { Param::presence, &presenceSlider },   { Param::broadcastFit, &broadcastFitSlider },
        { Param::deEsser, &deEsserSlider },     { Param::room, &roomSlider },
        { Param::roomTilt, &roomTiltSlider },   { Param::widthTilt, &widthTiltSlider },
        { Param::spread, &spreadSlider },       { Param::color, &colorSlider },
        { Param::glue, &glueSlider },           { Param::outputGain, &outputGainSlider },
        { Param::ceiling, &ceilingSlider },
    };
    for (size_t i = 0; i < sliderAttachments.size(); ++i)
        sliderAttachments[i] =
            std::make_unique<SliderAttachment> (state, orlisk::idOf (knobs[i].first), *knobs[i].second);

    const std::pair<Param, juce::Button*> toggles[] {
        { Param::compressEnabled, &compressToggle }, { Param::eqEnabled, &eqToggle },
        { Param::microShift, &microShiftToggle },    { Param::spaceEnabled, &spaceToggle },
        { Param::densityEnabled, &densityToggle },   { Param::softClip, &softClipToggle },
        { Param::autoLevel, &autoLevelToggle },      { Param::bypass, &bypassToggle },
    };
    for (size_t i = 0; i < buttonAttachments.size(); ++i)
        buttonAttachments[i] =
            std::make_unique<ButtonAttachment> (state, orlisk::idOf (toggles[i].first), *toggles[i].second);
}

void HalvernOrliskAudioProcessorEditor::chooseOversampling (int quality)
{
    processorRef.setOversamplingQuality (quality);
    updateOversamplingButtons();
}

void HalvernOrliskAudioProcessorEditor::updateOversamplingButtons()
{
    const bool fourTimes = processorRef.getOversamplingQuality() == 1;
    oversampling2xButton.setToggleState (! fourTimes, juce::dontSendNotification);
    oversampling4xButton.setToggleState (fourTimes, juce::dontSendNotification);
}

void HalvernOrliskAudioProcessorEditor::showAutoLevelTargetMenu()
{
    const auto& info = orlisk::infoFor (Param::autoLevelTarget);
    const int current = (int) rawValue (Param::autoLevelTarget);
    juce::PopupMenu menu;
    for (int i = 0; i < info.numItems; ++i)
        menu.addItem (i + 1, juce::String (info.items[(size_t) i].data(), info.items[(size_t) i].size()), true,
                      i == current);
    juce::Component::SafePointer<HalvernOrliskAudioProcessorEditor> editor (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&autoLevelTargetButton),
                        [editor] (int chosen)
                        {
                            if (editor == nullptr || chosen <= 0)
                                return;
                            if (auto* parameter = editor->processorRef.apvts.getParameter (
                                    orlisk::idOf (Param::autoLevelTarget)))
                            {
                                parameter->beginChangeGesture();
                                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (chosen - 1)));
                                parameter->endChangeGesture();
                            }
                            editor->updateAutoLevelTargetButton();
                        });
}

void HalvernOrliskAudioProcessorEditor::updateAutoLevelTargetButton()
{
    // "INPUT" or the target's figure, "-16 LUFS".
    const int choice = juce::jlimit (0, orlisk::infoFor (Param::autoLevelTarget).numItems - 1,
                                     (int) rawValue (Param::autoLevelTarget));
    const auto item = orlisk::infoFor (Param::autoLevelTarget).items[(size_t) choice];
    const auto label = juce::String (item.data(), item.size()).toUpperCase();
    if (autoLevelTargetButton.getButtonText() != label)
        autoLevelTargetButton.setButtonText (label);
}
