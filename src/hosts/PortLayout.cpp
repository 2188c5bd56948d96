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
// Copies the view's characters by data and size, so a view that is not NUL-terminated still
// converts whole.
std::string text (std::string_view s) { return std::string (s.data(), s.size()); }

// The channel is 0 or 1 for a stereo side and -1 for the mono voice; makeTable files -1 under slot
// 0.
Port audio (Role role, int channel, const char* symbol, const char* name, const char* comment)
{
    Port p;
    p.role = role;
    p.channel = channel;
    p.symbol = symbol;
    p.name = name;
    p.comment = comment;
    return p;
}

// The default is the lower bound, so a meter reads its floor (for a peak meter, -100 dB) until it
// is written; the Meter value is kept as an int, the index into PortTable::meters.
Port meter (Meter m, const char* symbol, const char* name, float lo, float hi, const char* unit,
            const char* comment)
{
    Port p;
    p.role = Role::meter;
    p.symbol = symbol;
    p.name = name;
    p.comment = comment;
    p.minimum = lo;
    p.maximum = hi;
    p.defaultValue = lo;
    p.unit = unit;
    p.meter = (int) m;
    return p;
}

// The range comes from the parameter's entry and the default from factory program 0. Toggle and
// choice kinds become integer ports, and choice items become scale points valued by position: the
// first item 0, the second 1, and so on.
Port parameterPort (const ParamInfo& info, Flavour flavour)
{
    Port p;
    p.role = Role::parameter;
    p.symbol = text (info.id);
    p.name = text (info.name);
    p.comment = text (info.description);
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
    // On LV2 only, bypass becomes the host's enable switch, with its own symbol and an inverted
    // default: a bypass default of 0 gives an enable default of 1. Its parameter index stays set,
    // so makeTable still files it under parameters.
    if (info.param == Param::bypass && flavour == Flavour::lv2)
    {
        p.role = Role::enabled;
        p.symbol = "enabled";
        p.name = "Enabled";
        p.comment = "Processes when on; off passes the dry voice, click-free and delay-aligned";
        p.defaultValue = 1.0f - p.defaultValue;
    }
    return p;
}

Port latencyPort()
{
    Port p;
    p.role = Role::latency;
    p.symbol = "latency";
    p.name = "Latency";
    p.comment = "The delay the plug-in adds, in samples, for the host to compensate";
    // The minimum stays at the default 0; the port is an output, since isOutput counts the latency
    // role.
    p.maximum = 8192.0f;
    p.integer = true;
    p.unit = "samples";
    return p;
}

Port oversamplingPort()
{
    Port p;
    p.role = Role::oversampling;
    p.symbol = "oversampling";
    p.name = "Oversampling";
    p.comment = "Oversampling of Density and the output stage: 2 for normal quality and CPU, 4 for high quality and "
                "higher CPU; taken when the plug-in is activated";
    p.minimum = 2.0f;
    p.maximum = 4.0f;
    p.defaultValue = 2.0f;
    p.integer = true;
    // The port is integer, so plainValueFor rounds a value between the two points;
    // qualityForOversamplingPort splits them at 3.
    p.scalePoints = { { "2x", 2.0f }, { "4x", 4.0f } };
    return p;
}

// The meters both plug-ins have, after their peak meters.
std::vector<Port> sharedMeters()
{
    return {
        meter (Meter::levelerReduction, "meter_leveler", "Leveler Reduction", 0.0f, 40.0f, "dB",
               "Gain reduction of the voice leveler"),
        meter (Meter::gateReduction, "meter_gate", "Gate Reduction", 0.0f, 40.0f, "dB",
               "Gain reduction of the voice gate"),
        meter (Meter::glueReduction, "meter_glue", "Glue Reduction", 0.0f, 40.0f, "dB",
               "Gain reduction of the glue compression"),
    };
}

std::vector<Port> loudnessMeters()
{
    return {
        meter (Meter::loudnessMomentary, "loudness_momentary", "Momentary Loudness", -100.0f, 10.0f,
               "LUFS", "Loudness of the output over the last 400 ms"),
        meter (Meter::loudnessShortTerm, "loudness_short_term", "Short-term Loudness", -100.0f, 10.0f,
               "LUFS", "Loudness of the output over the last 3 s"),
        meter (Meter::loudnessIntegrated, "loudness_integrated", "Integrated Loudness", -100.0f, 10.0f,
               "LUFS", "Gated loudness of the output since the last reset"),
        meter (Meter::loudnessRange, "loudness_range", "Loudness Range", 0.0f, 60.0f, "LU",
               "Loudness range of the output since the last reset; 0 until there is one"),
        meter (Meter::truePeak, "true_peak", "True Peak", -100.0f, 12.0f, "dBTP",
               "Highest true peak of the output since the last reset"),
    };
}

// Moves each port onto the end of the table, keeping their order.
void append (std::vector<Port>& table, std::vector<Port> more)
{
    for (auto& p : more)
        table.push_back (std::move (p));
}

std::vector<Port> stereoPorts (Flavour flavour)
{
    std::vector<Port> table;
    table.push_back (audio (Role::audioIn, 0, "in_l", "In Left", "Left channel of the voice"));
    table.push_back (audio (Role::audioIn, 1, "in_r", "In Right", "Right channel of the voice"));
    table.push_back (audio (Role::audioOut, 0, "out_l", "Out Left", "Left channel of the processed voice"));
    table.push_back (audio (Role::audioOut, 1, "out_r", "Out Right", "Right channel of the processed voice"));
    table.push_back (latencyPort());
    table.push_back (oversamplingPort());
    table.push_back (meter (Meter::inputPeakLeft, "meter_in_l", "Input Peak Left", -100.0f, 6.0f, "dB",
                            "Peak level of the left input after the input trim"));
    table.push_back (meter (Meter::inputPeakRight, "meter_in_r", "Input Peak Right", -100.0f, 6.0f, "dB",
                            "Peak level of the right input after the input trim"));
    table.push_back (meter (Meter::outputPeakLeft, "meter_out_l", "Output Peak Left", -100.0f, 6.0f,
                            "dB", "Peak level of the left output"));
    table.push_back (meter (Meter::outputPeakRight, "meter_out_r", "Output Peak Right", -100.0f, 6.0f,
                            "dB", "Peak level of the right output"));
    append (table, sharedMeters());
    auto correlation = meter (Meter::correlation, "meter_correlation", "Correlation", -1.0f, 1.0f,
                              "coefficient", "Correlation of the output's channels: 1 mono, 0 unrelated, -1 opposed");
    // Without this, meter() would default it to its floor of -1, the reading for opposed channels.
    correlation.defaultValue = 1.0f;
    table.push_back (correlation);
    append (table, loudnessMeters());
    // Parameters close the stereo table in parameter-table order, so a new parameter appends and
    // moves no earlier port's index.
    for (const auto& info : parameterTable)
        table.push_back (parameterPort (info, flavour));
    return table;
}

std::vector<Port> monoPorts (Flavour flavour)
{
    std::vector<Port> table;
    // Channel -1 marks the single voice; only slot 0 of audioIn and audioOut is filled for mono.
    table.push_back (audio (Role::audioIn, -1, "in", "In", "The voice"));
    table.push_back (audio (Role::audioOut, -1, "out", "Out",
                            "The processed voice: the chain's two sides folded to one channel, their mean"));
    table.push_back (oversamplingPort());
    for (const auto& info : parameterTable)
        table.push_back (parameterPort (info, flavour));
    // Every output follows the parameters here, so latency sits after them, unlike in the stereo
    // table.
    table.push_back (latencyPort());
    table.push_back (meter (Meter::inputPeak, "meter_in", "Input Peak", -100.0f, 6.0f, "dB",
                            "Peak level of the input after the input trim"));
    table.push_back (meter (Meter::outputPeak, "meter_out", "Output Peak", -100.0f, 6.0f, "dB",
                            "Peak level of the output"));
    append (table, sharedMeters());
    // The loudness meter measures the chain's two sides, as the editor shows it: the voice as two
    // loudspeakers play it, 3 LU above a measurement of the one channel.
    for (auto p : loudnessMeters())
    {
        // Loudness range and true peak keep their comments; only the momentary, short-term and
        // integrated readings get the note.
        if (p.meter != (int) Meter::loudnessRange && p.meter != (int) Meter::truePeak)
            p.comment += ", on both sides of the chain (3 LU above the one channel)";
        table.push_back (std::move (p));
    }
    return table;
}

PortTable makeTable (Flavour flavour, Channels channels)
{
    PortTable t;
    t.flavour = flavour;
    t.channels = channels;
    t.ports = channels == Channels::mono ? monoPorts (flavour) : stereoPorts (flavour);
    // Fills both index arrays with noPort first, since their brace initialisation leaves 0, the
    // index of the first port. A meter or parameter that this table lacks then reads noPort; for
    // example, a mono table's of (Meter::inputPeakLeft) gives noPort.
    t.meters.fill (noPort);
    t.parameters.fill (noPort);
    for (uint32_t i = 0; i < t.size(); ++i)
    {
        const auto& p = t.ports[i];
        // Clamps channel -1 to 0, so mono audio lands in slot 0 and slot 1 keeps noPort.
        const auto side = (size_t) std::max (0, p.channel);
        switch (p.role)
        {
            case Role::audioIn: t.audioIn[side] = i; break;
            case Role::audioOut: t.audioOut[side] = i; break;
            case Role::latency: t.latency = i; break;
            case Role::oversampling: t.oversampling = i; break;
            case Role::meter: t.meters[(size_t) p.meter] = i; break;
            case Role::parameter:
            // An enabled port keeps its parameter index, so of (Param::bypass) finds the enable
            // switch on LV2.
            case Role::enabled: t.parameters[(size_t) p.parameter] = i; break;
        }
    }
    return t;
}
} // namespace

const PortTable& portTable (Flavour flavour, Channels channels)
{
    // A function-local static, so all four tables are built once, on the first call, with
    // initialisation that C++ makes thread-safe; the references returned stay valid for the rest
    // of the program.
    static const PortTable tables[2][2] {
        { makeTable (Flavour::lv2, Channels::mono), makeTable (Flavour::lv2, Channels::stereo) },
        { makeTable (Flavour::ladspa, Channels::mono), makeTable (Flavour::ladspa, Channels::stereo) },
    };
    // Row 0 is LV2 and row 1 LADSPA; column 0 is mono and column 1 stereo.
    return tables[flavour == Flavour::lv2 ? 0 : 1][channels == Channels::mono ? 0 : 1];
}

float portValueFor (const Port& port, float plainValue) noexcept
{
    // Only the enable switch inverts: a plain bypass of 1 gives a port value of 0.
    return port.role == Role::enabled ? 1.0f - plainValue : plainValue;
}

float plainValueFor (const Port& port, float portValue) noexcept
{
    // Clamps to the port's range, then snaps. A toggle splits at 0.5 (0.7 gives 1), and an integer
    // port rounds (2.6 gives 3). Last, an enable switch inverts, so a port value of 1 gives a
    // plain bypass of 0.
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
    // Tries 0 to 9 decimals and stops at the first text that reads back as the same float. For
    // 0.1f, "0" reads back as 0 and fails; "0.1" reads back as the double 0.1, which casts to
    // 0.1f, so the loop stops there.
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        std::snprintf (text, sizeof text, "%.*f", decimals, (double) value);
        if ((float) std::strtod (text, nullptr) == value)
            break;
    }
    std::string s (text);
    // Whole numbers print with no point, so ".0" is added: 2.0f gives "2", then "2.0".
    if (s.find ('.') == std::string::npos)
        s += ".0";
    return s;
}

} // namespace orlisk::ports
