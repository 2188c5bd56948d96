// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortLayout.h"

#include "core/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orlisk::ports
{
namespace
{
std::string text (std::string_view s) { return std::string (s.data(), s.size()); }

Port audio (Role role, const char* symbol, const char* name)
{
    Port p;
    p.role = role;
    p.symbol = symbol;
    p.name = name;
    return p;
}

Port meter (Meter m, const char* symbol, const char* name, float lo, float hi, const char* unit)
{
    Port p;
    p.role = Role::meter;
    p.symbol = symbol;
    p.name = name;
    p.minimum = lo;
    p.maximum = hi;
    p.defaultValue = lo;
    p.unit = unit;
    p.meter = (int) m;
    return p;
}

Port parameterPort (const ParamInfo& info, Flavour flavour)
{
    Port p;
    p.role = Role::parameter;
    p.symbol = text (info.id);
    p.name = text (info.name);
    p.parameter = indexOf (info.param);
    p.minimum = info.minValue;
    p.maximum = info.maxValue;
    p.defaultValue = factoryPresets[0].value (info.param);
    p.unit = text (info.label);
    switch (info.kind)
    {
        case ParamKind::floating:
            break;
        case ParamKind::toggle:
            p.toggled = true;
            p.integer = true;
            break;
        case ParamKind::choice:
            p.integer = true;
            for (int i = 0; i < info.numItems; ++i)
                p.scalePoints.push_back ({ text (info.items[(size_t) i]), (float) i });
            break;
    }
    if (info.param == Param::bypass && flavour == Flavour::lv2)
    {
        p.role = Role::enabled;
        p.symbol = "enabled";
        p.name = "Enabled";
        p.defaultValue = 1.0f - p.defaultValue;
    }
    return p;
}

std::vector<Port> makeTable (Flavour flavour)
{
    std::vector<Port> table;
    table.push_back (audio (Role::audioIn, "in_l", "In Left"));
    table.push_back (audio (Role::audioIn, "in_r", "In Right"));
    table.push_back (audio (Role::audioOut, "out_l", "Out Left"));
    table.push_back (audio (Role::audioOut, "out_r", "Out Right"));

    Port latency;
    latency.role = Role::latency;
    latency.symbol = "latency";
    latency.name = "Latency";
    latency.maximum = 8192.0f;
    latency.integer = true;
    table.push_back (latency);

    Port quality;
    quality.role = Role::oversampling;
    quality.symbol = "oversampling";
    quality.name = "Oversampling";
    quality.minimum = 2.0f;
    quality.maximum = 4.0f;
    quality.defaultValue = 2.0f;
    quality.integer = true;
    quality.scalePoints = { { "2x", 2.0f }, { "4x", 4.0f } };
    table.push_back (quality);

    table.push_back (meter (Meter::inputPeakLeft, "meter_in_l", "Input Peak Left", -100.0f, 6.0f, "dB"));
    table.push_back (meter (Meter::inputPeakRight, "meter_in_r", "Input Peak Right", -100.0f, 6.0f, "dB"));
    table.push_back (meter (Meter::outputPeakLeft, "meter_out_l", "Output Peak Left", -100.0f, 6.0f, "dB"));
    table.push_back (meter (Meter::outputPeakRight, "meter_out_r", "Output Peak Right", -100.0f, 6.0f, "dB"));
    table.push_back (meter (Meter::levelerReduction, "meter_leveler", "Leveler Reduction", 0.0f, 40.0f, "dB"));
    table.push_back (meter (Meter::gateReduction, "meter_gate", "Gate Reduction", 0.0f, 40.0f, "dB"));
    table.push_back (meter (Meter::glueReduction, "meter_glue", "Glue Reduction", 0.0f, 40.0f, "dB"));
    auto correlation = meter (Meter::correlation, "meter_correlation", "Correlation", -1.0f, 1.0f, "");
    correlation.defaultValue = 1.0f;
    table.push_back (correlation);
    table.push_back (meter (Meter::loudnessMomentary, "loudness_momentary", "Momentary Loudness", -100.0f, 10.0f, "LUFS"));
    table.push_back (meter (Meter::loudnessShortTerm, "loudness_short_term", "Short-term Loudness", -100.0f, 10.0f, "LUFS"));
    table.push_back (meter (Meter::loudnessIntegrated, "loudness_integrated", "Integrated Loudness", -100.0f, 10.0f, "LUFS"));
    table.push_back (meter (Meter::loudnessRange, "loudness_range", "Loudness Range", 0.0f, 60.0f, "LU"));
    table.push_back (meter (Meter::truePeak, "true_peak", "True Peak", -100.0f, 12.0f, "dBTP"));

    for (const auto& info : parameterTable)
        table.push_back (parameterPort (info, flavour));
    return table;
}
} // namespace

const std::vector<Port>& portTable (Flavour flavour)
{
    static const std::vector<Port> lv2 = makeTable (Flavour::lv2);
    static const std::vector<Port> ladspa = makeTable (Flavour::ladspa);
    return flavour == Flavour::lv2 ? lv2 : ladspa;
}

float portValueFor (const Port& port, float plainValue) noexcept
{
    return port.role == Role::enabled ? 1.0f - plainValue : plainValue;
}

float plainValueFor (const Port& port, float portValue) noexcept
{
    float v = std::clamp (portValue, port.minimum, port.maximum);
    if (port.toggled)
        v = v >= 0.5f ? 1.0f : 0.0f;
    else if (port.integer)
        v = std::round (v);
    return port.role == Role::enabled ? 1.0f - v : v;
}

std::string exactDecimal (float value)
{
    char text[64];
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        std::snprintf (text, sizeof text, "%.*f", decimals, (double) value);
        if ((float) std::strtod (text, nullptr) == value)
            break;
    }
    std::string s (text);
    if (s.find ('.') == std::string::npos)
        s += ".0";
    return s;
}

} // namespace orlisk::ports
