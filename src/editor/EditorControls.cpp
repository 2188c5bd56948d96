// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/UiFonts.h"

using orlisk::Param;
using namespace orlisk::palette;

namespace
{
// Builds the string from the view's pointer and length, so the view does not need to end in a
// terminator.
juce::String toString (std::string_view s) { return juce::String (s.data(), s.size()); }

// The unit a knob shows after its value: its parameter's, except that the ceiling is a level
// against full scale.
juce::String unitOf (Param p)
{
    // Every other parameter shows the label from its table entry as it stands; an empty label
    // gives an empty unit.
    return p == Param::ceiling ? juce::String ("dBFS") : toString (orlisk::infoFor (p).label);
}

// A parameter's range as the tooltips give it: "-18 to +18 dB", "0 to 100%", "-6.0 to -0.1 dBFS".
juce::String rangeText (Param p)
{
    const auto& info = orlisk::infoFor (p);
    // Whole-number ends print as integers; if either end has a fraction, both print with one
    // decimal. For example, -6.0 to -0.1 fails the test because of -0.1, so the minimum also shows
    // as "-6.0".
    const bool whole = info.minValue == std::round (info.minValue) && info.maxValue == std::round (info.maxValue);
    auto number = [&] (float v)
    {
        // A gain that can cut and boost shows its sign on the boost as well.
        const auto sign = v > 0.0f && info.minValue < 0.0f ? "+" : "";
        return sign + (whole ? juce::String (juce::roundToInt (v)) : juce::String (v, 1));
    };
    const auto unit = unitOf (p);
    // A percent sign sits right after the number; any other unit is set off by a space.
    return number (info.minValue) + " to " + number (info.maxValue) + (unit == "%" ? unit : " " + unit);
}

// What a mode button shows for item i of its choice: the item in capitals ("WARM", "TAPE 1"),
// frequencies keeping their unit's spelling ("60 Hz"), a quick room only its letter ("A").
juce::String choiceButtonText (Param p, int i)
{
    // The index is used unchecked, so i must be below the parameter's item count; configureGroup
    // asserts this for whole button groups.
    const auto item = toString (orlisk::infoFor (p).items[(size_t) i]);
    if (p == Param::roomMode)
        return item.upToFirstOccurrenceOf (" - ", false, false);
    // Upper-casing turns a unit such as "Hz" into "HZ", so this puts it back. For example, "60 Hz"
    // becomes "60 HZ" and then "60 Hz" again.
    return item.toUpperCase().replace ("HZ", "Hz");
}

// The glyph is given as UTF-8 bytes and read with fromUTF8, then the factor text is appended after
// it.
juce::String times (const char* factor) { return juce::String::fromUTF8 ("\xc3\x97") + factor; }

// What a control does, as the parameter table says it (UTF-8), and that with its range.
juce::String describe (Param p)
{
    const auto text = orlisk::infoFor (p).description;
    // The description is a string view, so its length is passed and no terminator is needed.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Used for the knobs whose tooltip also states the range; the other knobs in knobs() use describe
// alone.
juce::String describeWithRange (Param p) { return describe (p) + ": " + rangeText (p); }
} // namespace

// configureControls calls this after setting the knob's tooltip. The attachment made later in
// createAttachments supplies the range and value text.
void HalvernOrliskAudioProcessorEditor::configureSlider (const Knob& knob)
{
    // The name and unit come from the parameter; its attachment gives the knob the parameter's
    // range, value text and double-click default.
    const auto unit = unitOf (knob.param);
    knob.slider.setName (toString (orlisk::infoFor (knob.param).name));
    knob.slider.setTitle (knob.slider.getName()); // what a screen reader calls it
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // A 78 by 24 value box below the knob; false leaves it editable by typing.
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 24);
    // Any non-empty unit gets a leading space here, "%" included, unlike in rangeText.
    knob.slider.setTextValueSuffix (unit.isEmpty() ? unit : " " + unit);
    knob.slider.setNumDecimalPlacesToDisplay (1);
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, knob.colour);
}

// Power switches are marked with the "sectionPower" property and lose their visible text. Plain
// toggles keep their text and only get the accent and tooltip.
void HalvernOrliskAudioProcessorEditor::configureToggle (juce::ToggleButton& toggle, juce::Colour accent,
                                                         bool powerSwitch, const juce::String& tooltip)
{
    toggle.setColour (juce::ToggleButton::tickColourId, accent);
    toggle.setTooltip (tooltip);
    if (powerSwitch)
    {
        // The switch shows only its glyph; its name stays for accessibility.
        toggle.getProperties().set ("sectionPower", true);
        // The title has to be taken before the text is cleared, or it would be empty.
        toggle.setTitle (toggle.getButtonText());
        toggle.setButtonText ({});
    }
}

void HalvernOrliskAudioProcessorEditor::configureChoiceButton (ModeButton& button, Param param, int index,
                                                               juce::Colour accent, const juce::String& tooltip)
{
    // The same label serves as both name and visible text; configureControls renames the De-Hum
    // buttons afterwards.
    const auto label = choiceButtonText (param, index);
    button.setName (label);
    button.setButtonText (label);
    button.setAccent (accent);
    button.setTooltip (tooltip);
    // The parameter ID and item index are captured by value, so each button always sets its own
    // item, whatever happens to the loop that made it.
    button.onClick = [this, id = orlisk::idOf (param), index]
    {
        // An ID that finds no parameter sets nothing, but the buttons are still synchronised
        // below.
        if (auto* parameter = processorRef.apvts.getParameter (id))
        {
            parameter->beginChangeGesture();
            // The item index is turned into the parameter's normalised value. Wrapping it in a
            // gesture makes the host see one complete edit.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
            parameter->endChangeGesture();
        }
        syncChoiceButtons();
    };
}

// The order matters: createAttachments attaches entry i to sliderAttachments[i]. Tooltips are
// built again on every call.
std::array<HalvernOrliskAudioProcessorEditor::Knob, HalvernOrliskAudioProcessorEditor::numKnobs>
    HalvernOrliskAudioProcessorEditor::knobs()
{
    return { {
        { Param::inputGain, inputGainSlider, cyan, describeWithRange (Param::inputGain) },
        { Param::compress, compressSlider, amber, describeWithRange (Param::compress) },
        { Param::makeup, makeupSlider, amber.darker (0.05f), describeWithRange (Param::makeup) },
        { Param::gate, gateSlider, amber.darker (0.08f), describe (Param::gate) },
        { Param::denoise, denoiseSlider, amber.darker (0.08f), describe (Param::denoise) },
        { Param::presence, presenceSlider, purple, describe (Param::presence) },
        { Param::broadcastFit, broadcastFitSlider, purple.brighter (0.08f), describe (Param::broadcastFit) },
        { Param::deEsser, deEsserSlider, blue, describe (Param::deEsser) },
        { Param::room, roomSlider, lime, describeWithRange (Param::room) },
        { Param::roomTilt, roomTiltSlider, lime.brighter (0.08f), describe (Param::roomTilt) },
        { Param::spread, spreadSlider, teal, describeWithRange (Param::spread) },
        { Param::widthTilt, widthTiltSlider, teal.brighter (0.08f), describe (Param::widthTilt) },
        { Param::color, colorSlider, magenta, describeWithRange (Param::color) },
        { Param::glue, glueSlider, coral, describeWithRange (Param::glue) },
        { Param::outputGain, outputGainSlider, green, describe (Param::outputGain) },
        { Param::ceiling, ceilingSlider, green.brighter (0.08f), describeWithRange (Param::ceiling) },
    } };
}

void HalvernOrliskAudioProcessorEditor::configureControls()
{
    // The tooltip is set first and configureSlider runs after, so the value box is created with
    // the tooltip already in place.
    for (const auto& k : knobs())
    {
        k.slider.setTooltip (k.tooltip); // first, so that the value box shares it
        configureSlider (k);
    }

    // The gate and Denoise knobs are small and show their values in labels of their own.
    for (auto [slider, label] :
         { std::pair (&gateSlider, &gateValueLabel), std::pair (&denoiseSlider, &denoiseValueLabel) })
    {
        // No built-in value box; each value goes to the label paired with its knob.
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The "microKnob" and "insetValue" properties only mark these components; the code that
        // reads them lies elsewhere.
        slider->getProperties().set ("microKnob", true);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, text);
        label->setColour (juce::Label::outlineColourId, border);
        label->setFont (orlisk::ui::uiFont (8.6f, true));
        label->getProperties().set ("insetValue", true);
    }

    // The five section switches pass true and become glyph-only power switches. Soft clip, auto
    // level and bypass stay ordinary toggles with text.
    configureToggle (compressToggle, amber, true, describe (Param::compressEnabled));
    configureToggle (eqToggle, purple, true, describe (Param::eqEnabled));
    configureToggle (microShiftToggle, teal, true, describe (Param::microShift));
    configureToggle (spaceToggle, lime, true, describe (Param::spaceEnabled));
    configureToggle (densityToggle, magenta, true, describe (Param::densityEnabled));
    configureToggle (softClipToggle, amber, false, describe (Param::softClip));
    configureToggle (autoLevelToggle, green, false, describe (Param::autoLevel));
    autoLevelTargetButton.setTooltip (describe (Param::autoLevelTarget));
    // The target is picked from a popup menu rather than an attachment; see
    // showAutoLevelTargetMenu.
    autoLevelTargetButton.onClick = [this] { showAutoLevelTargetMenu(); };

    // The loudness readout's reset and reset-on-play actions go straight to the processor.
    loudnessReadout.onReset = [this] { processorRef.resetLoudness(); };
    loudnessReadout.onResetOnPlayChanged = [this] (bool on) { processorRef.setLoudnessResetOnPlay (on); };
    configureToggle (bypassToggle, blue, false, describe (Param::bypass));

    // Button i of a group stands for item i of its choice parameter.
    auto configureGroup = [this] (auto& buttons, Param param, juce::Colour accent,
                                  std::initializer_list<juce::String> tooltips)
    {
        // Both checks apply only in debug builds. A group must have one button per item, and
        // either one tooltip or one per button.
        jassert (buttons.size() == (size_t) orlisk::infoFor (param).numItems);
        jassert (tooltips.size() == 1 || tooltips.size() == buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            // A single tooltip serves the whole group.
            const auto& tip = tooltips.size() == 1 ? *tooltips.begin() : tooltips.begin()[i];
            configureChoiceButton (buttons[i], param, (int) i, accent, tip);
        }
    };
    configureGroup (lowCutButtons, Param::lowCutMode, cyan,
                    { "Low Cut bypassed", "12 dB/oct high-pass at 60 Hz", "12 dB/oct high-pass at 90 Hz" });
    configureGroup (eqModeButtons, Param::eqMode, purple,
                    { "Broad warm voice curve", "Broad open commercial voice curve", "Broad high-air voice curve" });
    configureGroup (fitProfileButtons, Param::broadcastFitProfile, purple,
                    { "Broadcast Fit profile tuned for lower male voice ranges",
                      "Broadcast Fit profile tuned for higher female voice ranges" });
    configureGroup (roomModeButtons, Param::roomMode, lime,
                    { "Quick room A: Wide Studio", "Quick room B: Control Room", "Quick room C: Promo Room" });
    configureGroup (shiftModeButtons, Param::microShiftMode, teal,
                    { "Tight, focused and most mono-safe MicroShift", "Balanced default MicroShift character",
                      "Wider promo and imaging MicroShift character" });
    // The only group with a single tooltip, so every Color type button shows that parameter's
    // description.
    configureGroup (colorTypeButtons, Param::colorType, magenta, { describe (Param::colorType) });
    configureGroup (dehumButtons, Param::dehum, amber,
                    { "De-Hum off", "Mains hum at 50 Hz and its harmonics removed",
                      "Mains hum at 60 Hz and its harmonics removed",
                      "De-Hum finds whether the hum is at 50 or 60 Hz, and shows which" });
    // Their own names, so that they are not taken for the low cut's "OFF" and "60 Hz".
    for (auto& b : dehumButtons)
        b.setName ("DE-HUM " + b.getButtonText());

    oversampling2xButton.setButtonText (times ("2"));
    oversampling4xButton.setButtonText (times ("4"));
    // The literal is split after the escape so that the "2" (or "4") is not read as a further hex
    // digit of it.
    oversampling2xButton.setTooltip (juce::String::fromUTF8 ("Oversampling \xc3\x97"
                                                             "2: normal quality and CPU"));
    oversampling4xButton.setTooltip (juce::String::fromUTF8 ("Oversampling \xc3\x97"
                                                             "4: high quality and higher CPU"));
    // Quality 0 stands for 2x and 1 for 4x, matching the test in updateOversamplingButtons.
    oversampling2xButton.onClick = [this] { chooseOversampling (0); };
    oversampling4xButton.onClick = [this] { chooseOversampling (1); };

    previousPresetButton.setTooltip ("Previous factory preset");
    nextPresetButton.setTooltip ("Next factory preset");
    // Stepping by -1 or +1 through the factory presets.
    previousPresetButton.onClick = [this] { stepFactoryPreset (-1); };
    nextPresetButton.onClick = [this] { stepFactoryPreset (1); };
}

void HalvernOrliskAudioProcessorEditor::configureScaleBox()
{
    // Each item's ID is its percentage, so the ID can be worked out from uiScale directly.
    for (const int percent : { 75, 85, 100, 125 })
        scaleBox.addItem (juce::String (percent) + "%", percent);
    // A scale of 0.85 gives ID 85, the "85%" item. dontSendNotification keeps applyScaleChoice
    // from running during setup.
    scaleBox.setSelectedId (juce::roundToInt (uiScale * 100.0f), juce::dontSendNotification);
    scaleBox.setTooltip ("Interface scale");
    scaleBox.onChange = [this] { applyScaleChoice(); };
}

void HalvernOrliskAudioProcessorEditor::createAttachments()
{
    auto& state = processorRef.apvts;
    const auto sliders = knobs();
    // Attachment i binds knobs()[i]; the loop runs to sliderAttachments.size(), so that array must
    // not be longer than the knob table.
    for (size_t i = 0; i < sliderAttachments.size(); ++i)
        sliderAttachments[i] =
            std::make_unique<SliderAttachment> (state, orlisk::idOf (sliders[i].param), sliders[i].slider);

    // Entry i binds buttonAttachments[i]. The table's order and length must therefore match that
    // array.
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
    // The buttons are then updated from the processor's reported quality, not from the argument,
    // so they show what the processor actually has.
    processorRef.setOversamplingQuality (quality);
    updateOversamplingButtons();
}

void HalvernOrliskAudioProcessorEditor::updateOversamplingButtons()
{
    // Only quality 1 counts as 4x; any other value lights the 2x button.
    const bool fourTimes = processorRef.getOversamplingQuality() == 1;
    oversampling2xButton.setToggleState (! fourTimes, juce::dontSendNotification);
    oversampling4xButton.setToggleState (fourTimes, juce::dontSendNotification);
}

void HalvernOrliskAudioProcessorEditor::showAutoLevelTargetMenu()
{
    const auto& info = orlisk::infoFor (Param::autoLevelTarget);
    const int current = (int) rawValue (Param::autoLevelTarget);
    juce::PopupMenu menu;
    // Item IDs are index plus one, because the menu's result of 0 means it was dismissed. The
    // current item is shown ticked.
    for (int i = 0; i < info.numItems; ++i)
        menu.addItem (i + 1, juce::String (info.items[(size_t) i].data(), info.items[(size_t) i].size()), true,
                      i == current);
    // The menu answers later, asynchronously; the safe pointer turns null if the editor is deleted
    // before then.
    juce::Component::SafePointer<HalvernOrliskAudioProcessorEditor> editor (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&autoLevelTargetButton),
                        [editor] (int chosen)
                        {
                            // Stops if the editor is gone or nothing was chosen (a result of zero
                            // or less).
                            if (editor == nullptr || chosen <= 0)
                                return;
                            if (auto* parameter = editor->processorRef.apvts.getParameter (
                                    orlisk::idOf (Param::autoLevelTarget)))
                            {
                                parameter->beginChangeGesture();
                                // Subtracting one turns the menu ID back into the item index.
                                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (chosen - 1)));
                                parameter->endChangeGesture();
                            }
                            editor->updateAutoLevelTargetButton();
                        });
}

// Meant to be called repeatedly; the last shown value is cached so that the button only changes
// when the detected frequency changes.
void HalvernOrliskAudioProcessorEditor::updateDehumAutoButton()
{
    const int hz = processorRef.getDetectedHumHz();
    if (hz == dehumAutoShownHz)
        return;
    dehumAutoShownHz = hz;
    // The last De-Hum button is the automatic one, matching the fourth tooltip in
    // configureControls.
    auto& autoButton = dehumButtons.back();
    // Any value other than 50 or 60 counts as nothing found. For example, 50 gives "AUTO 50",
    // while 0 gives plain "AUTO".
    const bool found = hz == 50 || hz == 60;
    autoButton.setButtonText (found ? "AUTO " + juce::String (hz) : juce::String ("AUTO"));
    autoButton.setDescription (found ? "Auto found mains hum at " + juce::String (hz) + " Hz"
                                     : juce::String ("Auto has found no mains hum yet"));
}

void HalvernOrliskAudioProcessorEditor::updateAutoLevelTargetButton()
{
    // "INPUT" or the target's figure, "-16 LUFS".
    const int choice = juce::jlimit (0, orlisk::infoFor (Param::autoLevelTarget).numItems - 1,
                                     (int) rawValue (Param::autoLevelTarget));
    const auto item = orlisk::infoFor (Param::autoLevelTarget).items[(size_t) choice];
    const auto label = juce::String (item.data(), item.size()).toUpperCase();
    // A label that has not changed is left alone.
    if (autoLevelTargetButton.getButtonText() != label)
        autoLevelTargetButton.setButtonText (label);
}
