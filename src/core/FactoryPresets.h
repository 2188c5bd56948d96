// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"

#include <array>
#include <string_view>

namespace orlisk
{

// A factory program: its name and one value per parameter, in declaration order and in the
// parameter's own units (dB, percent, item index, 0/1 for switches). The programs are written
// keyed by parameter in FactoryPresets.cpp, which checks at compile time that each sets every
// parameter exactly once.
struct FactoryPreset
{
    std::string_view name;
    std::array<float, numParameters> values;

    float value (Param p) const noexcept { return values[(size_t) indexOf (p)]; }
};

inline constexpr int numFactoryPresets = 7;

extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

// The program names as the host and the preset menu show them.
juce::String factoryPresetName (int index);

} // namespace orlisk
