// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestSupport.h"

#include "core/StateCodec.h"
#include "editor/EditorState.h"

using namespace orlisk::test;

namespace
{
// One section's power switch, with the knob names and mode-button texts it must dim when off.
struct Dimming
{
    const char* sectionSwitch;
    std::vector<const char*> knobs;
    std::vector<const char*> modeButtons;
};
} // namespace

TEST_F (EditorTest, ASwitchedOffSectionDimsItsControlsAndOnlyThose)
{
    const Dimming sections[] {
        { "compressEnabled", { "Compress", "Makeup" }, {} },
        { "eqEnabled", { "Presence", "Broadcast Fit" }, { "WARM", "OPEN", "AIR", "MALE", "FEMALE" } },
        { "spaceEnabled", { "Room", "Room Tilt" }, { "A", "B", "C" } },
        { "microShift", { "Spread", "Width Tilt" }, { "TIGHT", "CLASSIC", "WIDE" } },
        { "densityEnabled",
          { "Color", "Glue" },
          { "CLEAN", "CONSOLE", "TAPE 1", "TAPE 2", "TUBE", "BRIT", "F90", "VHS", "96.8FM" } },
    };
    // The tolerance is one byte step, since a stored alpha can miss dimmedAlpha by rounding.
    const float alphaStep = 1.0f / 255.0f; // a component keeps its opacity in a byte
    // Knobs outside every switched section, which must stay at full opacity whichever section is
    // off.
    const char* neverDimmed[] { "Input Gain", "De-Esser", "Gate", "Denoise", "Output Gain", "Safety Ceiling" };

    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // All sections are switched on first, so each loop pass starts with exactly one section turned
    // off.
    for (const auto* id : { "compressEnabled", "eqEnabled", "spaceEnabled", "microShift", "densityEnabled" })
        hostSets (processor, id, 1.0f);
    // The editor picks up host changes only when its timer fires, so each test calls timerCallback
    // directly after hostSets.
    editor->timerCallback();

    for (const auto& section : sections)
    {
        hostSets (processor, section.sectionSwitch, 0.0f);
        editor->timerCallback();

        for (const auto* name : section.knobs)
            EXPECT_NEAR (knob (*editor, name).getAlpha(), orlisk::editor::dimmedAlpha, alphaStep)
                << section.sectionSwitch << " " << name;
        for (const auto* text : section.modeButtons)
            EXPECT_NEAR (modeButton (*editor, text).getAlpha(), orlisk::editor::dimmedAlpha, alphaStep) << text;
        // Sections are told apart by address, so the knobs of every other section are checked at
        // exactly 1.
        for (const auto& other : sections)
            if (&other != &section)
                for (const auto* name : other.knobs)
                    EXPECT_FLOAT_EQ (knob (*editor, name).getAlpha(), 1.0f)
                        << section.sectionSwitch << " dims " << name;
        for (const auto* name : neverDimmed)
            EXPECT_FLOAT_EQ (knob (*editor, name).getAlpha(), 1.0f) << name;
        // De-Hum's buttons belong to no switched section and must stay bright in every pass.
        for (auto* child : editor->getChildren())
            if (child->getName().startsWith ("DE-HUM"))
                EXPECT_FLOAT_EQ (child->getAlpha(), 1.0f) << child->getName();

        // Switching back on must restore full alpha, leaving the next pass with all sections on
        // again.
        hostSets (processor, section.sectionSwitch, 1.0f);
        editor->timerCallback();
        for (const auto* name : section.knobs)
            EXPECT_FLOAT_EQ (knob (*editor, name).getAlpha(), 1.0f) << name;
    }
}

TEST_F (EditorTest, MakeupCanOnlyBeOperatedWhileTheLevelerIsOn)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& makeup = knob (*editor, "Makeup");

    hostSets (processor, "compressEnabled", 0.0f);
    editor->timerCallback();
    // Disabled outright, not only dimmed, while compressEnabled is 0.
    EXPECT_FALSE (makeup.isEnabled());

    hostSets (processor, "compressEnabled", 1.0f);
    editor->timerCallback();
    EXPECT_TRUE (makeup.isEnabled());
}

TEST_F (EditorTest, GateLabelShowsOffOrTheThreshold)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // Found by its "insetValue" property rather than by its text, which changes with the gate.
    auto* label = labelWithProperty (*editor, "insetValue");
    ASSERT_NE (label, nullptr);

    // The cases lie on one line, -70 + 0.45 × gate dB, so 50 gives -47.5; 0 alone reads OFF.
    const std::pair<float, const char*> cases[] {
        { 0.0f, "OFF" }, { 40.0f, "-52 dB" }, { 50.0f, "-47.5 dB" }, { 100.0f, "-25 dB" }
    };
    for (const auto& [gate, text] : cases)
    {
        hostSets (processor, "gate", gate);
        editor->timerCallback();
        EXPECT_EQ (label->getText(), text) << gate;
        // The same words as the parameter's own text, which is what a host shows.
        EXPECT_EQ (label->getText(), processor.apvts.getParameter ("gate")->getCurrentValueAsText());
    }

    // The gate knob has no text box of its own.
    EXPECT_EQ (knob (*editor, "Gate").getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST_F (EditorTest, DoubleClickReturnsEveryKnobToItsDefault)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    // Every continuous parameter has a knob of its name, so a new one cannot go without.
    for (const auto& info : orlisk::parameterTable)
    {
        // Choices and switches have no knob, so only floating parameters are checked.
        if (info.kind != orlisk::ParamKind::floating)
            continue;
        const auto name = juce::String (info.name.data(), info.name.size());
        auto& slider = knob (*editor, name);
        auto* parameter = processor.apvts.getParameter (orlisk::idOf (info.param));
        // The default as the parameter reports it, converted from its normalised 0..1 form into
        // the knob's units.
        const double expected = parameter->convertFrom0to1 (parameter->getDefaultValue());

        // The table's default and the parameter's default must agree, so the two cannot drift
        // apart.
        EXPECT_NEAR (expected, info.defaultValue, 1.0e-6) << name;
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << name;
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), expected, 1.0e-6) << name;

        // The knob drives its own parameter, over the parameter's whole range.
        EXPECT_EQ (slider.getMinimum(), info.minValue) << name;
        EXPECT_EQ (slider.getMaximum(), info.maxValue) << name;
        // Setting the knob to its maximum synchronously must move the parameter to normalised 1,
        // which shows the knob is attached to that parameter.
        slider.setValue (slider.getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameter->getValue(), 1.0f) << name;
        // Returned to its default, so the editor is left as it was found.
        slider.setValue (expected, juce::sendNotificationSync);
    }

    // Each unit suffix comes from the knob's own text formatting, with one decimal place shown.
    EXPECT_EQ (knob (*editor, "Safety Ceiling").getTextFromValue (-0.3), "-0.3 dBFS");
    EXPECT_EQ (knob (*editor, "Compress").getTextFromValue (45.0), "45.0 %");
    EXPECT_EQ (knob (*editor, "Room Tilt").getTextFromValue (-4.5), "-4.5 dB");
    EXPECT_EQ (knob (*editor, "Denoise").getTextFromValue (60.0), "60.0 %");
}

TEST_F (EditorTest, ModeButtonsFollowTheHost)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    // Joins the texts of every selected button in the group with commas, so "" means none and
    // "A,B" would show two selected at once.
    auto selected = [&] (std::initializer_list<const char*> group)
    {
        juce::StringArray texts;
        for (const auto* text : group)
            if (modeButton (*editor, text).isSelected())
                texts.add (text);
        return texts.joinIntoString (",");
    };
    const std::initializer_list<const char*> colourTypes { "CLEAN", "CONSOLE", "TAPE 1", "TAPE 2", "TUBE",
                                                           "BRIT",  "F90",     "VHS",    "96.8FM" };

    // eqMode 2 is the third of WARM, OPEN and AIR; colorType 8 is the ninth colour type; profile 1
    // is the second of MALE and FEMALE.
    hostSets (processor, "eqMode", 2.0f);
    hostSets (processor, "colorType", 8.0f);
    hostSets (processor, "broadcastFitProfile", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (selected ({ "WARM", "OPEN", "AIR" }), "AIR");
    EXPECT_EQ (selected (colourTypes), "96.8FM");
    EXPECT_EQ (selected ({ "MALE", "FEMALE" }), "FEMALE");

    // Room modes outside the three are shown at the nearest end; other groups then show none.
    auto& roomMode = *processor.apvts.getRawParameterValue ("roomMode");
    auto& lowCut = *processor.apvts.getRawParameterValue ("lowCutMode");
    // Stored raw, past the parameter's own range and rounding, so the editor sees the value as it
    // is: 5 shows C, -3 shows A, and 1.4 and 1.6 round to B and C.
    const std::pair<float, const char*> rooms[] { { 5.0f, "C" }, { -3.0f, "A" }, { 1.4f, "B" }, { 1.6f, "C" } };
    for (const auto& [raw, expected] : rooms)
    {
        roomMode.store (raw);
        editor->timerCallback();
        EXPECT_EQ (selected ({ "A", "B", "C" }), expected) << raw;
    }
    // The low-cut group does not clamp: an out-of-range 7 selects none of its three buttons.
    lowCut.store (7.0f);
    editor->timerCallback();
    EXPECT_EQ (selected ({ "OFF", "60 Hz", "90 Hz" }), "");

    // De-Hum's buttons carry their own names beside the low cut's "OFF" and "60 Hz".
    auto dehumSelected = [&]
    {
        // Collects the names of selected mode buttons whose name starts with DE-HUM, so a low-cut
        // button with the same text is never counted.
        juce::StringArray names;
        for (auto* child : editor->getChildren())
            if (auto* b = dynamic_cast<orlisk::ui::OrliskModeButton*> (child);
                b != nullptr && b->getName().startsWith ("DE-HUM") && b->isSelected())
                names.add (b->getName());
        return names.joinIntoString (",");
    };
    EXPECT_EQ (dehumSelected(), "DE-HUM OFF");
    hostSets (processor, "dehum", 2.0f);
    editor->timerCallback();
    // dehum 2 selects the third De-Hum button, while the low-cut group, still at 7, shows none.
    EXPECT_EQ (dehumSelected(), "DE-HUM 60 Hz");
    EXPECT_EQ (selected ({ "OFF", "60 Hz", "90 Hz" }), "");
}

TEST (ChoiceButtons, TheNearestItemIsSelected)
{
    using orlisk::editor::selectedChoiceButton;
    // 1.49 rounds to 1 and 1.5 rounds up to 2; without clamping, 3.0 and -0.6 (nearest -1) fall
    // outside the 3 items and give -1.
    EXPECT_EQ (selectedChoiceButton (1.49f, 3, false), 1);
    EXPECT_EQ (selectedChoiceButton (1.5f, 3, false), 2);
    EXPECT_EQ (selectedChoiceButton (3.0f, 3, false), -1);
    EXPECT_EQ (selectedChoiceButton (-0.6f, 3, false), -1);
    // With the third argument true, out-of-range values go to the nearest end and NaN goes to 0;
    // 1e30 with 9 items gives 8.
    EXPECT_EQ (selectedChoiceButton (3.0f, 3, true), 2);
    EXPECT_EQ (selectedChoiceButton (std::numeric_limits<float>::quiet_NaN(), 3, true), 0);
    EXPECT_EQ (selectedChoiceButton (1.0e30f, 9, true), 8);
}

namespace
{
// Counts the gestures and value changes a parameter reports to the host.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int gestures = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    // Only starts are counted, so one begin/end pair counts as one gesture.
    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
            ++gestures;
    }
};
} // namespace

TEST_F (EditorTest, AModeButtonWritesItsItemInOneGestureEvenWhenAlreadySelected)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* eqMode = processor.apvts.getParameter ("eqMode");
    GestureCounter counter;
    eqMode->addListener (&counter);

    // onClick is called directly, as a click would call it, without a mouse event.
    modeButton (*editor, "WARM").onClick();
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("eqMode")->load(), 0.0f);
    EXPECT_TRUE (modeButton (*editor, "WARM").isSelected());
    EXPECT_FALSE (modeButton (*editor, "OPEN").isSelected());

    // Clicking the already selected WARM still writes its item in a gesture of its own, and WARM
    // stays selected.
    modeButton (*editor, "WARM").onClick();
    EXPECT_EQ (counter.gestures, 2);
    EXPECT_TRUE (modeButton (*editor, "WARM").isSelected());

    modeButton (*editor, "96.8FM").onClick();
    EXPECT_EQ (processor.apvts.getRawParameterValue ("colorType")->load(), 8.0f);
    EXPECT_TRUE (modeButton (*editor, "96.8FM").isSelected());
    EXPECT_FALSE (modeButton (*editor, "CONSOLE").isSelected());

    // Detached here because counter, declared after the processor, is destroyed before it.
    eqMode->removeListener (&counter);
}

TEST_F (EditorTest, OversamplingButtonsSetTheQualityAndShowIt)
{
    HalvernOrliskAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    // Found by their text: the UTF-8 bytes followed by the factor digit.
    auto& times2 = textButton (*editor, juce::String::fromUTF8 ("\xc3\x97"
                                                                "2"));
    auto& times4 = textButton (*editor, juce::String::fromUTF8 ("\xc3\x97"
                                                                "4"));
    // The factor-2 button starts on and the factor-4 button off.
    EXPECT_TRUE (times2.getToggleState());
    EXPECT_FALSE (times4.getToggleState());

    for (int round = 0; round < 2; ++round) // a second click on the active factor changes nothing
    {
        times4.onClick();
        // Factor 4 goes with quality 1 here.
        EXPECT_EQ (processor.getOversamplingQuality(), 1);
        EXPECT_EQ (processor.getOversamplingFactor(), 4);
        EXPECT_FALSE (times2.getToggleState());
        EXPECT_TRUE (times4.getToggleState());
    }

    times2.onClick();
    EXPECT_EQ (processor.getOversamplingFactor(), 2);
    EXPECT_TRUE (times2.getToggleState());
    EXPECT_FALSE (times4.getToggleState());
    // The editor sets the toggle states itself; a click does not flip them.
    EXPECT_FALSE (times2.getClickingTogglesState());
}

TEST_F (EditorTest, StepButtonsWrapAroundTheFactoryPrograms)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    const int count = processor.getNumPrograms();
    // Wrapping needs at least one factory program.
    ASSERT_GE (count, 1);

    processor.setCurrentProgram (count - 1);
    editor->timerCallback();
    // From the last program, > wraps to program 0, and < from 0 wraps back to the last.
    textButton (*editor, ">").onClick();
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    textButton (*editor, "<").onClick();
    EXPECT_EQ (processor.getCurrentProgram(), count - 1);
}

TEST_F (EditorTest, ModifiedMarkerShowsExactlyWhileTheStateDiffersFromTheLoadedOne)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    // The marker is the label whose text is "*".
    auto* marker = findChild<juce::Label> (*editor, [] (juce::Label& l) { return l.getText() == "*"; });
    ASSERT_NE (marker, nullptr);
    EXPECT_FALSE (marker->isVisible());

    const float compress = processor.apvts.getRawParameterValue ("compress")->load();
    hostSets (processor, "compress", 60.0f);
    editor->timerCallback();
    EXPECT_TRUE (marker->isVisible());

    // Restoring the exact earlier value must hide the marker again: the comparison is with the
    // loaded state, not a flag set on any change.
    hostSets (processor, "compress", compress);
    editor->timerCallback();
    EXPECT_FALSE (marker->isVisible());

    // Oversampling quality counts as part of the state as well.
    processor.setOversamplingQuality (1);
    editor->timerCallback();
    EXPECT_TRUE (marker->isVisible());
    processor.setOversamplingQuality (0);
    editor->timerCallback();
    EXPECT_FALSE (marker->isVisible());
}

TEST (StateSignature, EqualExactlyWhenEveryValueAgreesToSevenDecimalsAndTheQualityMatches)
{
    HalvernOrliskAudioProcessor a, b;
    // Takes a processor and an oversampling quality; the quality alone separates two fresh
    // processors.
    const auto parameterStateSignature = orlisk::state::parameterSignature;
    EXPECT_EQ (parameterStateSignature (a, 0), parameterStateSignature (b, 0));
    EXPECT_NE (parameterStateSignature (a, 0), parameterStateSignature (a, 1));

    // The smallest step of a knob shows; stepping back compares equal again.
    auto* roomTilt = b.apvts.getParameter ("roomTilt");
    const float start = roomTilt->convertFrom0to1 (roomTilt->getValue());
    // A 0.1 dB step of roomTilt must change the signature, so seven decimals of the normalised
    // value resolve it.
    roomTilt->setValueNotifyingHost (roomTilt->convertTo0to1 (start + 0.1f));
    EXPECT_NE (parameterStateSignature (a, 0), parameterStateSignature (b, 0));
    roomTilt->setValueNotifyingHost (roomTilt->convertTo0to1 (start));
    EXPECT_EQ (parameterStateSignature (a, 0), parameterStateSignature (b, 0));

    // One entry per parameter, in order, then the quality.
    const auto signature = parameterStateSignature (a, 1);
    // Split on ";", each parameter entry must have exactly seven digits after its decimal point.
    const auto entries = juce::StringArray::fromTokens (signature, ";", {});
    ASSERT_EQ (entries.size(), a.getParameters().size() + 1);
    for (int i = 0; i < a.getParameters().size(); ++i)
        EXPECT_EQ (entries[i].fromFirstOccurrenceOf (".", false, false).length(), 7) << entries[i];
    EXPECT_TRUE (signature.endsWith (";os=1"));
    // The first entry is written from the normalised getValue with seven decimals, not from the
    // value in parameter units.
    EXPECT_TRUE (signature.startsWith (juce::String (a.getParameters()[0]->getValue(), 7) + ";"));
}

TEST_F (EditorTest, PowerSwitchesShowNoTextButKeepTheirNames)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    for (const auto* name : { "COMPRESS", "MAGIC EQ", "MICROSHIFT", "SPACE", "DENSITY" })
    {
        // Section power switches show no text; the title carries the name a screen reader needs,
        // and the sectionPower property marks them.
        auto& power = toggle (*editor, name);
        EXPECT_TRUE (power.getButtonText().isEmpty()) << name;
        EXPECT_TRUE (power.getTitle().isNotEmpty()) << name;
        EXPECT_TRUE ((bool) power.getProperties()["sectionPower"]) << name;
    }
    // The other toggles keep their name as visible text.
    for (const auto* name : { "SOFT CLIP", "AUTO", "BYPASS" })
        EXPECT_EQ (toggle (*editor, name).getButtonText(), name);
}

// Every control explains itself when the pointer rests on it, and has a name for a screen reader.
TEST_F (EditorTest, EveryControlHasATooltipAndAnAccessibleName)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    int controls = 0;
    for (auto* child : editor->getChildren())
    {
        // Only direct children that are sliders, buttons or combo boxes count as controls.
        const bool isControl = dynamic_cast<juce::Slider*> (child) != nullptr
                               || dynamic_cast<juce::Button*> (child) != nullptr
                               || dynamic_cast<juce::ComboBox*> (child) != nullptr;
        if (! isControl)
            continue;
        ++controls;
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (child);
        // Each control must take a tooltip; a missing SettableTooltipClient stops the test.
        ASSERT_NE (client, nullptr);
        EXPECT_TRUE (client->getTooltip().isNotEmpty()) << child->getName() << " " << child->getTitle();
        // And a name a screen reader says: its title, or as JUCE falls back, a button's text or a
        // box's item (an offscreen editor has no accessibility handler to ask).
        juce::String spoken = child->getTitle();
        if (auto* button = dynamic_cast<juce::Button*> (child); spoken.isEmpty() && button != nullptr)
            spoken = button->getButtonText();
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); spoken.isEmpty() && box != nullptr)
            spoken = box->getText();
        EXPECT_TRUE (spoken.isNotEmpty()) << child->getName();
    }
    // The sum is 62 direct-child controls; adding or removing one changes this count.
    EXPECT_EQ (controls, 16 + 8 + 27 + 9 + 2); // the text buttons include Auto Level's target
}
