// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

using orlisk::Param;

namespace
{
// One row per host parameter; minimum and maximum are in plain units, which for a choice are item
// indices from 0 to items minus 1, and for a bool are 0 and 1.
struct Expected
{
    const char* id;
    const char* name;
    const char* kind; // "float", "choice" or "bool"
    float minValue, maxValue, defaultValue;
    const char* label;
};

// The host-visible parameter list: IDs are a stored format, so every spelling matters.
const Expected expectedParameters[] = {
    { "inputGain", "Input Gain", "float", -18, 18, 0, "dB" },
    { "lowCutMode", "Low Cut", "choice", 0, 2, 1, "" },
    { "compress", "Compress", "float", 0, 100, 45, "%" },
    { "compressEnabled", "Compress Enabled", "bool", 0, 1, 1, "" },
    { "makeup", "Makeup", "float", -6, 12, 0, "dB" },
    { "gate", "Gate", "float", 0, 100, 0, "" },
    { "deEsser", "De-Esser", "float", 0, 100, 30, "%" },
    { "presence", "Presence", "float", 0, 100, 35, "%" },
    { "eqMode", "EQ Mode", "choice", 0, 2, 1, "" },
    { "eqEnabled", "Magic EQ Enabled", "bool", 0, 1, 1, "" },
    { "broadcastFit", "Broadcast Fit", "float", 0, 100, 0, "%" },
    { "broadcastFitProfile", "Broadcast Fit Profile", "choice", 0, 1, 0, "" },
    { "spread", "Spread", "float", 0, 100, 0, "%" },
    { "microShift", "MicroShift", "bool", 0, 1, 0, "" },
    { "microShiftMode", "MicroShift Mode", "choice", 0, 2, 1, "" },
    { "widthTilt", "Width Tilt", "float", -9, 9, 0, "dB" },
    { "spaceEnabled", "Space", "bool", 0, 1, 0, "" },
    { "room", "Room", "float", 0, 100, 0, "%" },
    { "roomMode", "Room Mode", "choice", 0, 2, 0, "" },
    { "roomTilt", "Room Tilt", "float", -9, 9, 0, "dB" },
    { "color", "Color", "float", 0, 100, 10, "%" },
    { "colorType", "Color Type", "choice", 0, 8, 1, "" },
    { "glue", "Glue", "float", 0, 100, 15, "%" },
    { "densityEnabled", "Density Enabled", "bool", 0, 1, 1, "" },
    { "outputGain", "Output Gain", "float", -18, 6, 0, "dB" },
    { "autoLevel", "Auto Level", "bool", 0, 1, 0, "" },
    { "softClip", "Soft Clip", "bool", 0, 1, 1, "" },
    { "ceiling", "Safety Ceiling", "float", -6, -0.1f, -0.3f, "dB" },
    { "bypass", "Bypass", "bool", 0, 1, 0, "" },
    { "autoLevelTarget", "Auto Level Target", "choice", 0, 7, 0, "" },
    { "denoise", "Denoise", "float", 0, 100, 0, "%" },
    { "dehum", "De-Hum", "choice", 0, 3, 0, "" },
};

// Tests the concrete type by dynamic_cast in the order float, choice, bool; any other type gives
// "other", which matches no row of the table.
const char* kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        return "float";
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return "bool";
    return "other";
}

// Looks a parameter up by ID and throws on an unknown ID, so a misspelt ID fails the test with its
// name instead of dereferencing null.
juce::RangedAudioParameter& parameter (HalvernOrliskAudioProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *p;
}
} // namespace

TEST (Parameters, hostSeesTheThirtyTwoInDeclarationOrder)
{
    HalvernOrliskAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Both counts must be 32 before the loop, so that indexing the table by i stays within it.
    ASSERT_EQ (params.size(), 32);
    ASSERT_EQ (std::size (expectedParameters), 32u);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        // The cast gives access to the ID and the range; a parameter of any other base type fails
        // here.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // A limit of 100 characters is long enough that no expected name is cut short.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_STREQ (kindOf (p), e.kind);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.minValue);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.maxValue);
        // The default is compared in plain units by mapping the normalised default back; for
        // example, compress must come back as 45 on its 0 to 100 range.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue, 1.0e-5f);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Only floats are checked for a 0.1 step and a linear skew; the ranges of choices and
        // bools follow from their item counts.
        if (std::string (e.kind) == "float")
        {
            EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 0.1f);
            EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, 1.0f);
        }

        // The enum used on the audio thread must index the same parameter.
        EXPECT_EQ (orlisk::parameterTable[(size_t) i].id, e.id);
        // indexOf must map the enum value back to the same position in the host's list.
        EXPECT_EQ (orlisk::indexOf (orlisk::parameterTable[(size_t) i].param), i);
    }
}

TEST (Parameters, choiceItemsAreSpelledExactly)
{
    HalvernOrliskAudioProcessor processor;
    // The reference cast throws std::bad_cast if the ID names a parameter that is not a choice,
    // and the lambda returns a copy of the items.
    auto items = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (processor, id)).choices; };

    EXPECT_EQ (items ("lowCutMode"), juce::StringArray ({ "Off", "60 Hz", "90 Hz" }));
    EXPECT_EQ (items ("eqMode"), juce::StringArray ({ "Warm", "Open", "Air" }));
    EXPECT_EQ (items ("broadcastFitProfile"), juce::StringArray ({ "Male", "Female" }));
    EXPECT_EQ (items ("microShiftMode"), juce::StringArray ({ "Tight", "Classic", "Wide" }));
    EXPECT_EQ (items ("roomMode"), juce::StringArray ({ "A - Wide Studio", "B - Control Room", "C - Promo Room" }));
    EXPECT_EQ (items ("colorType"),
               juce::StringArray ({ "Clean", "Console", "Tape 1", "Tape 2", "Tube", "BRIT", "F90", "VHS", "96.8FM" }));
    EXPECT_EQ (items ("dehum"), juce::StringArray ({ "Off", "50 Hz", "60 Hz", "Auto" }));
    EXPECT_EQ (items ("autoLevelTarget"), juce::StringArray ({ "Input", "-14 LUFS", "-16 LUFS", "-18 LUFS", "-19 LUFS",
                                                               "-20 LUFS", "-23 LUFS", "-24 LUFS" }));
}

TEST (Parameters, floatTextHasOneDecimalAndCeilingStopsBelowZero)
{
    HalvernOrliskAudioProcessor processor;
    auto& inputGain = parameter (processor, "inputGain");
    // One decimal place: -3.25 is shown as "-3.2".
    EXPECT_EQ (inputGain.getText (inputGain.convertTo0to1 (0.0f), 100), "0.0");
    EXPECT_EQ (inputGain.getText (inputGain.convertTo0to1 (-3.25f), 100), "-3.2");

    auto& ceiling = parameter (processor, "ceiling");
    // Normalised 1.0 is the top of the range, so the ceiling tops out at -0.1 dB and never reaches
    // 0 dB.
    ceiling.setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("ceiling")->load(), -0.1f);
}

TEST (Parameters, gateShowsItsThresholdInDecibels)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = { { 0.0f, "OFF" }, { 0.05f, "OFF" }, { 0.1f, "-69.955 dB" }, { 50.0f, "-47.5 dB" }, { 100.0f, "-25 dB" } };

    HalvernOrliskAudioProcessor processor;
    auto& gate = parameter (processor, "gate");
    for (const auto& c : cases)
    {
        EXPECT_EQ (orlisk::gateValueToText (c.value), c.text) << c.value;
        // 0.05 is checked only through the free function, since the parameter's 0.1 step would
        // move it to another value.
        if (c.value != 0.05f) // not a legal step of the parameter
        {
            EXPECT_EQ (gate.getText (gate.convertTo0to1 (c.value), 0), c.text) << c.value;
        }
    }
}

TEST (Parameters, gateReadsTypedThresholds)
{
    const struct
    {
        const char* text;
        float value;
    } cases[] = { { "OFF", 0.0f },        { "off", 0.0f },   { "  oFf \t", 0.0f }, { "-25", 100.0f },
                  { "-47.5 dB", 50.0f }, { "-80", 0.0f },   { "-10", 100.0f },    { "-70", 0.0f } };

    // Cases: "OFF" in any case and with surrounding whitespace reads as 0; -80 and -70, at or
    // below the bottom threshold, also read as 0; -10, above the top threshold, reads as 100; and
    // "-47.5 dB" reads as 50.
    HalvernOrliskAudioProcessor processor;
    auto& gate = parameter (processor, "gate");
    for (const auto& c : cases)
    {
        EXPECT_NEAR (orlisk::gateTextToValue (c.text), c.value, 1.0e-4f) << c.text;
        // The same texts go through the parameter's own parsing and back to plain units, which
        // ties the host's text entry to gateTextToValue.
        EXPECT_NEAR (gate.convertFrom0to1 (gate.getValueForText (c.text)), c.value, 1.0e-4f) << c.text;
    }
}
