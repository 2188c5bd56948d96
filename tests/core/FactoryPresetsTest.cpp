// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FactoryPresets.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Built from data and size, so the string's length comes from the id itself.
juce::String idString (const ParamInfo& info) { return juce::String (info.id.data(), info.id.size()); }

// Checks every parameter in the table against the preset's value for it, within 1e-4 rather than
// exactly.
void expectProgramValues (const HalvernOrliskAudioProcessor& processor, int program)
{
    for (const auto& info : parameterTable)
        EXPECT_NEAR (valueOf (processor, idString (info).toRawUTF8()),
                     factoryPresets[(size_t) program].value (info.param), 1.0e-4f)
            << "program " << program << ", " << idString (info);
}

struct ParameterCounter : juce::AudioProcessorListener
{
    // One count per parameter index, sized from numParameters, so the index the host callback
    // passes can be used directly.
    std::vector<int> changes = std::vector<int> (numParameters, 0);
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Counts calls only; the new value passed alongside is ignored.
        ++changes[(size_t) index];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (FactoryPresets, hostSeesSevenNamedPrograms)
{
    HalvernOrliskAudioProcessor processor;
    const char* names[] = { "KAVO FM 96.8 - MALE BRANDVOICE", "STELLARIA FINAL - FEMALE HOST",
                            "VELMAR FM - HIT RADIO VOICE",    "MINIKO 1 - YOUNG STAR",
                            "MOVIE TRAILER - EPIC MALE",      "LUXERA TV - GLAM FEMALE",
                            "BACKING VOCALS - WIDE WALL" };
    ASSERT_EQ (processor.getNumPrograms(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (processor.getProgramName (i), names[i]);
    // Indices just outside the list, and both int extremes, must give an empty name rather than
    // one from the list.
    for (const int outside : { -1, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_TRUE (processor.getProgramName (outside).isEmpty()) << outside;

    // Renaming is accepted without effect: the factory name stays as it was.
    processor.changeProgramName (2, "Renamed");
    EXPECT_EQ (processor.getProgramName (2), names[2]);
}

TEST (FactoryPresets, everyValueIsOneItsParameterCanTake)
{
    // A value the parameter would round or limit could never be shown back as the program.
    for (const auto& preset : factoryPresets)
        for (const auto& info : parameterTable)
        {
            const float v = preset.value (info.param);
            EXPECT_GE (v, info.minValue) << preset.name << " " << info.id;
            EXPECT_LE (v, info.maxValue) << preset.name << " " << info.id;
            // Switches and choices must be whole numbers. Floating values must lie on a 0.1 grid,
            // so 2.6 scaled by 10 must round to 26 within 1e-3.
            if (info.kind != ParamKind::floating)
                EXPECT_EQ (v, std::round (v)) << preset.name << " " << info.id;
            else
                EXPECT_NEAR (v * 10.0f, std::round (v * 10.0f), 1.0e-3f) << preset.name << " " << info.id;
        }

    for (const auto& preset : factoryPresets)
    {
        // The parameters checked here must hold the same value in every preset.
        EXPECT_EQ (preset.value (Param::compressEnabled), 1.0f) << preset.name;
        EXPECT_EQ (preset.value (Param::eqEnabled), 1.0f) << preset.name;
        EXPECT_EQ (preset.value (Param::densityEnabled), 1.0f) << preset.name;
        EXPECT_EQ (preset.value (Param::gate), 0.0f) << preset.name;
        EXPECT_EQ (preset.value (Param::bypass), 0.0f) << preset.name;
        EXPECT_EQ (preset.value (Param::autoLevelTarget), 0.0f) << preset.name; // Auto Level input-referenced
        EXPECT_EQ (preset.value (Param::denoise), 0.0f) << preset.name; // the chain as without the noise stages
        EXPECT_EQ (preset.value (Param::dehum), 0.0f) << preset.name;
    }
}

TEST (FactoryPresets, selectingAProgramSetsAllParametersToIt)
{
    HalvernOrliskAudioProcessor processor;
    // Selected out of order, so a program cannot pass just because the one before left the same
    // values behind.
    for (int program : { 6, 1, 4, 0, 3, 2, 5 })
    {
        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        expectProgramValues (processor, program);
    }

    // Program 4 is also checked through the text a host would display, not only the raw value.
    processor.setCurrentProgram (4);
    auto text = [&] (const char* id) { return processor.apvts.getParameter (id)->getCurrentValueAsText(); };
    EXPECT_EQ (text ("lowCutMode"), "Off");
    EXPECT_EQ (text ("colorType"), "VHS");
    EXPECT_NEAR (valueOf (processor, "ceiling"), -0.1f, 1.0e-5f);
}

TEST (FactoryPresets, indexOutsideTheListSelectsTheNearestEnd)
{
    HalvernOrliskAudioProcessor processor;
    // 7 is one past the last program and -1 one before the first. The test expects each to select
    // the end it is nearest to.
    processor.setCurrentProgram (7);
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    expectProgramValues (processor, 6);

    processor.setCurrentProgram (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    expectProgramValues (processor, 0);
}

TEST (FactoryPresets, aNewInstanceStartsOnTheFirstProgram)
{
    HalvernOrliskAudioProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Spot checks of two of program 0's values, in their own units, before the full comparison.
    EXPECT_NEAR (valueOf (processor, "inputGain"), 2.6f, 1.0e-5f);
    EXPECT_NEAR (valueOf (processor, "room"), 61.2f, 1.0e-4f);
    expectProgramValues (processor, 0);
}

TEST (FactoryPresets, selectingTellsTheHostAboutEveryParameter)
{
    // Also the ones whose value does not change, so a host always shows the whole program.
    HalvernOrliskAudioProcessor processor;
    ParameterCounter counter;
    processor.addListener (&counter);
    // A new instance is already on program 0, so no value changes here. Even so, each parameter
    // must be reported exactly once.
    processor.setCurrentProgram (0);
    processor.removeListener (&counter);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (counter.changes[(size_t) i], 1) << idString (parameterTable[(size_t) i]);
}

TEST (FactoryPresets, theCurrentProgramStaysWhenAControlMoves)
{
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (2);
    // A control moving away from the program's value must not make the processor report some other
    // program, or none.
    setParameter (processor, "compress", 10.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}
