// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactoryPresets.h"

namespace orlisk
{

// One record per program; the values in parameter order, eight a line:
//   inputGain, lowCutMode, compress, compressEnabled, makeup, gate, deEsser, presence
//   eqMode, eqEnabled, broadcastFit, broadcastFitProfile, spread, microShift, microShiftMode, widthTilt
//   spaceEnabled, room, roomMode, roomTilt, color, colorType, glue, densityEnabled
//   outputGain, autoLevel, softClip, ceiling, bypass, autoLevelTarget
// Every program switches the leveler, Magic EQ and Density on, leaves the gate and bypass off and
// keeps Auto Level input-referenced.
// clang-format off
const std::array<FactoryPreset, numFactoryPresets> factoryPresets { {
    { "KAVO FM 96.8 - MALE BRANDVOICE",
      {   2.6f,      1,  51.6f,      1,   0.6f,      0,  30.0f,  45.0f,
             1,      1,  43.6f,      0,  28.0f,      1,      2,   3.2f,
             1,  61.2f,      0,  -8.5f,  65.0f,      1,  47.4f,      1,
          0.0f,      0,      1,  -0.3f,      0,      0 } },
    { "STELLARIA FINAL - FEMALE HOST",
      {   4.6f,      1,  41.3f,      1,   3.8f,      0,  30.0f,  45.0f,
             2,      1,  50.4f,      1,   0.0f,      0,      2,   0.0f,
             1,  23.6f,      2,  -2.9f,  71.4f,      5,  33.4f,      1,
         -2.5f,      0,      0,  -2.1f,      0,      0 } },
    { "VELMAR FM - HIT RADIO VOICE",
      {   1.6f,      2,  61.3f,      1,   7.5f,      0,  56.4f,  52.0f,
             1,      1,  67.9f,      0,  52.8f,      1,      2,   6.0f,
             0,  23.6f,      2,  -2.9f,  82.6f,      0,  49.0f,      1,
         -2.5f,      0,      0,  -2.1f,      0,      0 } },
    { "MINIKO 1 - YOUNG STAR",
      {  -4.9f,      2,  90.9f,      1,   7.2f,      0,  74.8f,  52.0f,
             1,      1,  67.9f,      0,  38.8f,      1,      0,  -3.4f,
             1,  11.2f,      1,   3.8f,  76.6f,      6,  78.6f,      1,
         -2.5f,      1,      1,  -2.1f,      0,      0 } },
    { "MOVIE TRAILER - EPIC MALE",
      {   5.3f,      0,  90.9f,      1,   7.2f,      0,  63.6f,  71.6f,
             0,      1,  64.2f,      0,  31.6f,      1,      2,  -3.4f,
             1,  60.8f,      2,   3.7f,  32.6f,      7,  67.4f,      1,
         -2.9f,      1,      0,  -0.1f,      0,      0 } },
    { "LUXERA TV - GLAM FEMALE",
      {   5.3f,      2,  90.9f,      1,   6.6f,      0,  39.1f,  81.2f,
             2,      1,  64.2f,      1,  32.8f,      0,      1,   1.5f,
             1,  12.8f,      1,  -3.7f,  72.2f,      3,  49.9f,      1,
         -2.6f,      0,      0,  -0.2f,      0,      0 } },
    { "BACKING VOCALS - WIDE WALL",
      {  -2.5f,      2,  74.5f,      1,   8.0f,      0,  48.3f,  82.4f,
             1,      1,  24.6f,      1,  65.6f,      1,      2,   2.1f,
             1,  48.8f,      2,   4.4f,  35.4f,      1,  81.1f,      1,
          0.0f,      0,      1,  -0.2f,      0,      0 } },
} };
// clang-format on

juce::String factoryPresetName (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return {};
    const auto name = factoryPresets[(size_t) index].name;
    return juce::String (name.data(), name.size());
}

} // namespace orlisk
