// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactoryPresets.h"

namespace orlisk
{
namespace
{
// One parameter and its value as the parameter takes it, for example a choice as its index and a
// switch as 0 or 1.
struct ProgramSetting
{
    Param param;
    float value;
};

// A program as written: its settings keyed by parameter, in the editor's order of sections.
struct ProgramSource
{
    std::string_view name;
    // There are exactly numParameters slots, so a program that lists fewer settings leaves
    // value-initialised slots, which the checks below reject.
    std::array<ProgramSetting, numParameters> settings;
};

using P = Param;

// Every program switches the leveler, Magic EQ and Density on, leaves the gate, Denoise, De-Hum
// and bypass off and keeps Auto Level input-referenced.
// clang-format off
constexpr std::array<ProgramSource, numFactoryPresets> programSources { {
    { "KAVO FM 96.8 - MALE BRANDVOICE",
      { {
          { P::inputGain, 2.6f }, { P::lowCutMode, 1 }, { P::deEsser, 30.0f },
          { P::compressEnabled, 1 }, { P::compress, 51.6f }, { P::makeup, 0.6f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 45.0f }, { P::eqMode, 1 },
          { P::broadcastFit, 43.6f }, { P::broadcastFitProfile, 0 },
          { P::spaceEnabled, 1 }, { P::room, 61.2f }, { P::roomMode, 0 }, { P::roomTilt, -8.5f },
          { P::microShift, 1 }, { P::spread, 28.0f }, { P::microShiftMode, 2 }, { P::widthTilt, 3.2f },
          { P::densityEnabled, 1 }, { P::color, 65.0f }, { P::colorType, 1 }, { P::glue, 47.4f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, 0.0f }, { P::softClip, 1 }, { P::ceiling, -0.3f },
          { P::autoLevel, 0 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "STELLARIA FINAL - FEMALE HOST",
      { {
          { P::inputGain, 4.6f }, { P::lowCutMode, 1 }, { P::deEsser, 30.0f },
          { P::compressEnabled, 1 }, { P::compress, 41.3f }, { P::makeup, 3.8f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 45.0f }, { P::eqMode, 2 },
          { P::broadcastFit, 50.4f }, { P::broadcastFitProfile, 1 },
          { P::spaceEnabled, 1 }, { P::room, 23.6f }, { P::roomMode, 2 }, { P::roomTilt, -2.9f },
          { P::microShift, 0 }, { P::spread, 0.0f }, { P::microShiftMode, 2 }, { P::widthTilt, 0.0f },
          { P::densityEnabled, 1 }, { P::color, 71.4f }, { P::colorType, 5 }, { P::glue, 33.4f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, -2.5f }, { P::softClip, 0 }, { P::ceiling, -2.1f },
          { P::autoLevel, 0 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "VELMAR FM - HIT RADIO VOICE",
      { {
          { P::inputGain, 1.6f }, { P::lowCutMode, 2 }, { P::deEsser, 56.4f },
          { P::compressEnabled, 1 }, { P::compress, 61.3f }, { P::makeup, 7.5f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 52.0f }, { P::eqMode, 1 },
          { P::broadcastFit, 67.9f }, { P::broadcastFitProfile, 0 },
          { P::spaceEnabled, 0 }, { P::room, 23.6f }, { P::roomMode, 2 }, { P::roomTilt, -2.9f },
          { P::microShift, 1 }, { P::spread, 52.8f }, { P::microShiftMode, 2 }, { P::widthTilt, 6.0f },
          { P::densityEnabled, 1 }, { P::color, 82.6f }, { P::colorType, 0 }, { P::glue, 49.0f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, -2.5f }, { P::softClip, 0 }, { P::ceiling, -2.1f },
          { P::autoLevel, 0 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "MINIKO 1 - YOUNG STAR",
      { {
          { P::inputGain, -4.9f }, { P::lowCutMode, 2 }, { P::deEsser, 74.8f },
          { P::compressEnabled, 1 }, { P::compress, 90.9f }, { P::makeup, 7.2f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 52.0f }, { P::eqMode, 1 },
          { P::broadcastFit, 67.9f }, { P::broadcastFitProfile, 0 },
          { P::spaceEnabled, 1 }, { P::room, 11.2f }, { P::roomMode, 1 }, { P::roomTilt, 3.8f },
          { P::microShift, 1 }, { P::spread, 38.8f }, { P::microShiftMode, 0 }, { P::widthTilt, -3.4f },
          { P::densityEnabled, 1 }, { P::color, 76.6f }, { P::colorType, 6 }, { P::glue, 78.6f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, -2.5f }, { P::softClip, 1 }, { P::ceiling, -2.1f },
          { P::autoLevel, 1 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "MOVIE TRAILER - EPIC MALE",
      { {
          { P::inputGain, 5.3f }, { P::lowCutMode, 0 }, { P::deEsser, 63.6f },
          { P::compressEnabled, 1 }, { P::compress, 90.9f }, { P::makeup, 7.2f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 71.6f }, { P::eqMode, 0 },
          { P::broadcastFit, 64.2f }, { P::broadcastFitProfile, 0 },
          { P::spaceEnabled, 1 }, { P::room, 60.8f }, { P::roomMode, 2 }, { P::roomTilt, 3.7f },
          { P::microShift, 1 }, { P::spread, 31.6f }, { P::microShiftMode, 2 }, { P::widthTilt, -3.4f },
          { P::densityEnabled, 1 }, { P::color, 32.6f }, { P::colorType, 7 }, { P::glue, 67.4f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, -2.9f }, { P::softClip, 0 }, { P::ceiling, -0.1f },
          { P::autoLevel, 1 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "LUXERA TV - GLAM FEMALE",
      { {
          { P::inputGain, 5.3f }, { P::lowCutMode, 2 }, { P::deEsser, 39.1f },
          { P::compressEnabled, 1 }, { P::compress, 90.9f }, { P::makeup, 6.6f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 81.2f }, { P::eqMode, 2 },
          { P::broadcastFit, 64.2f }, { P::broadcastFitProfile, 1 },
          { P::spaceEnabled, 1 }, { P::room, 12.8f }, { P::roomMode, 1 }, { P::roomTilt, -3.7f },
          { P::microShift, 0 }, { P::spread, 32.8f }, { P::microShiftMode, 1 }, { P::widthTilt, 1.5f },
          { P::densityEnabled, 1 }, { P::color, 72.2f }, { P::colorType, 3 }, { P::glue, 49.9f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, -2.6f }, { P::softClip, 0 }, { P::ceiling, -0.2f },
          { P::autoLevel, 0 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
    { "BACKING VOCALS - WIDE WALL",
      { {
          { P::inputGain, -2.5f }, { P::lowCutMode, 2 }, { P::deEsser, 48.3f },
          { P::compressEnabled, 1 }, { P::compress, 74.5f }, { P::makeup, 8.0f }, { P::gate, 0 },
          { P::eqEnabled, 1 }, { P::presence, 82.4f }, { P::eqMode, 1 },
          { P::broadcastFit, 24.6f }, { P::broadcastFitProfile, 1 },
          { P::spaceEnabled, 1 }, { P::room, 48.8f }, { P::roomMode, 2 }, { P::roomTilt, 4.4f },
          { P::microShift, 1 }, { P::spread, 65.6f }, { P::microShiftMode, 2 }, { P::widthTilt, 2.1f },
          { P::densityEnabled, 1 }, { P::color, 35.4f }, { P::colorType, 1 }, { P::glue, 81.1f },
          { P::denoise, 0 }, { P::dehum, 0 },
          { P::outputGain, 0.0f }, { P::softClip, 1 }, { P::ceiling, -0.2f },
          { P::autoLevel, 0 }, { P::autoLevelTarget, 0 }, { P::bypass, 0 },
      } } },
} };
// clang-format on

// Loading a program sets every parameter, so each must name every parameter exactly once: a
// parameter left out would silently become inputGain = 0 (the array's empty slot), and a
// parameter named twice would hide which value was meant.
constexpr bool setsEveryParameterOnce (const ProgramSource& program)
{
    // Counts how often each parameter is named, with indexOf giving each Param's position in
    // parameter order.
    std::array<int, numParameters> times {};
    for (const auto& setting : program.settings)
    {
        const int index = indexOf (setting.param);
        // An index outside the parameter range fails the check instead of counting outside times.
        if (index < 0 || index >= numParameters)
            return false;
        ++times[(size_t) index];
    }
    // Each count must be exactly 1: 0 means the parameter was left out and 2 or more means it was
    // named more than once. Since there are as many settings as counts, a missing parameter always
    // comes with another one counted twice.
    for (const int n : times)
        if (n != 1)
            return false;
    return true;
}

constexpr bool everyProgramSetsEveryParameterOnce()
{
    for (const auto& program : programSources)
        if (! setsEveryParameterOnce (program))
            return false;
    return true;
}

// This is evaluated at compile time, so a program that breaks the rule stops the build instead of
// loading wrong values.
static_assert (everyProgramSetsEveryParameterOnce(), "a factory program must set every parameter exactly once");

// Reorders each program from the editor's section order into parameter order, so values[i] is the
// value of the parameter at index i. WriteTurtle reads it this way, through p.parameter.
constexpr std::array<FactoryPreset, numFactoryPresets> inParameterOrder()
{
    std::array<FactoryPreset, numFactoryPresets> presets {};
    for (size_t i = 0; i < programSources.size(); ++i)
    {
        presets[i].name = programSources[i].name;
        for (const auto& setting : programSources[i].settings)
            presets[i].values[(size_t) indexOf (setting.param)] = setting.value;
    }
    return presets;
}
} // namespace

// Holds every program in parameter order, indexed from 0 to numFactoryPresets - 1.
const std::array<FactoryPreset, numFactoryPresets> factoryPresets = inParameterOrder();

juce::String factoryPresetName (int index)
{
    // A negative or too-large index gives an empty name instead of reading outside the array.
    if (index < 0 || index >= numFactoryPresets)
        return {};
    const auto name = factoryPresets[(size_t) index].name;
    // The name is a string_view, which need not end in a null character, so it is passed with its
    // length.
    return juce::String (name.data(), name.size());
}

} // namespace orlisk
