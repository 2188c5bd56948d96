// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The plug-in as a row of plain ports, for the hosts that speak ports (LV2 and LADSPA), in two
// plug-ins: the stereo one and a mono one. Every parameter is an input valued in the parameter's
// own units, named by its ID.
//
// Stereo: audio, a latency output, the oversampling factor, the meters as outputs, then the
// parameters in parameter order. Hosts keep settings of it by port index (Ardour's sessions and
// automation), so its order stays as the first build had it; a new parameter appends.
// Mono: audio, the oversampling factor, the parameters, then every output, so that hosts that take
// values for control ports in order (SoX, ecasound) take just the inputs; a new parameter goes
// before the outputs, which no host keeps a setting of.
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
    inputPeak,  // mono: the one input
    outputPeak, // mono: the folded output
};
inline constexpr int numMeters = 15;

// LV2 hosts have an enable switch of their own, so there the bypass parameter is that switch;
// LADSPA has none, so there it stays the parameter.
enum class Flavour
{
    lv2,
    ladspa,
};

enum class Channels
{
    mono = 1,
    stereo = 2,
};

inline constexpr uint32_t noPort = UINT32_MAX;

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
    std::string comment; // what the port does, in a sentence
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool toggled = false, integer = false;
    std::string unit; // "dB", "%", "LUFS", "LU", "dBTP", "samples", "coefficient" or empty
    std::vector<ScalePoint> scalePoints;
    int parameter = -1; // index into the parameter table, for parameter and enabled ports
    int meter = -1;
    int channel = -1;   // audio: 0 left, 1 right, -1 the mono voice

    bool isAudio() const noexcept { return role == Role::audioIn || role == Role::audioOut; }
    bool isOutput() const noexcept { return role == Role::audioOut || role == Role::latency || role == Role::meter; }
};

// One plug-in's row of ports, and where each kind of port sits in it (noPort where it has none).
struct PortTable
{
    Flavour flavour = Flavour::lv2;
    Channels channels = Channels::stereo;
    std::vector<Port> ports;
    std::array<uint32_t, 2> audioIn { noPort, noPort }, audioOut { noPort, noPort };
    uint32_t latency = noPort, oversampling = noPort;
    std::array<uint32_t, numMeters> meters {};
    std::array<uint32_t, numParameters> parameters {};

    uint32_t size() const noexcept { return (uint32_t) ports.size(); }
    const Port& operator[] (uint32_t index) const noexcept { return ports[index]; }
    auto begin() const noexcept { return ports.begin(); }
    auto end() const noexcept { return ports.end(); }
    uint32_t of (Param p) const noexcept { return parameters[(size_t) indexOf (p)]; }
    uint32_t of (Meter m) const noexcept { return meters[(size_t) m]; }
};

// The most ports a plug-in has: the stereo one's.
inline constexpr uint32_t maxPorts = 4 + 2 + 13 + numParameters;

// Every port in index order. A parameter's default is its value in factory program 0, the sound a
// new instance starts with everywhere, since these hosts set every port to its default at start.
const PortTable& portTable (Flavour flavour, Channels channels);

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
