// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"

#include <cstdint>
#include <string>
#include <vector>

// The plug-in as a row of plain ports, for the hosts that speak ports (LV2 and LADSPA): audio, a
// latency output, the oversampling factor, the meters as outputs, then every parameter as an input
// in parameter order, valued in the parameter's own units. Parameters come last so that a new one
// appends a port without moving any other.
namespace orlisk::ports
{

enum class Role
{
    audioIn,
    audioOut,
    latency,
    oversampling,
    meter,
    parameter,
    enabled, // the bypass parameter as a host's enable switch: 1 processes, 0 bypasses
};

enum class Meter : int
{
    inputPeakLeft,
    inputPeakRight,
    outputPeakLeft,
    outputPeakRight,
    levelerReduction,
    gateReduction,
    glueReduction,
    correlation,
    loudnessMomentary,
    loudnessShortTerm,
    loudnessIntegrated,
    loudnessRange,
    truePeak,
};
inline constexpr int numMeters = 13;

// LV2 hosts have an enable switch of their own, so there the bypass parameter is that switch;
// LADSPA has none, so there it stays the parameter.
enum class Flavour
{
    lv2,
    ladspa,
};

inline constexpr uint32_t audioInLeft = 0, audioInRight = 1, audioOutLeft = 2, audioOutRight = 3;
inline constexpr uint32_t latencyPort = 4;
inline constexpr uint32_t oversamplingPort = 5;
inline constexpr uint32_t firstMeterPort = 6;
inline constexpr uint32_t firstParameterPort = firstMeterPort + numMeters;
inline constexpr uint32_t numPorts = firstParameterPort + numParameters;

constexpr uint32_t portOf (Param p) noexcept { return firstParameterPort + (uint32_t) indexOf (p); }
constexpr uint32_t portOf (Meter m) noexcept { return firstMeterPort + (uint32_t) m; }

struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

struct Port
{
    Role role = Role::audioIn;
    std::string symbol; // LV2 symbol; also the LADSPA port name, so hosts address both alike
    std::string name;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool toggled = false, integer = false;
    std::string unit; // "dB", "%" or empty
    std::vector<ScalePoint> scalePoints;
    int parameter = -1; // index into the parameter table, for parameter and enabled ports
    int meter = -1;
};

// Every port in index order. A parameter's default is its value in factory program 0, the sound a
// new instance starts with everywhere, since these hosts set every port to its default at start.
const std::vector<Port>& portTable (Flavour flavour);

// The value a port carries for a parameter's plain value, and back (for the enable switch, the
// bypass inverted). The value back is limited to the port's range and to whole items and switches.
float portValueFor (const Port& port, float plainValue) noexcept;
float plainValueFor (const Port& port, float portValue) noexcept;

// The shortest decimal that reads back as exactly `value` (always with a decimal point), so that a
// value written for a host arrives as the same float.
std::string exactDecimal (float value);

// The oversampling port's value for a quality (0 two-times, 1 four-times), and back.
inline float oversamplingPortValue (int quality) noexcept { return quality == 1 ? 4.0f : 2.0f; }
inline int qualityForOversamplingPort (float value) noexcept { return value >= 3.0f ? 1 : 0; }

} // namespace orlisk::ports
