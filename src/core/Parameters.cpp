// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters.h"

#include "dsp/VoiceGateDSP.h"

namespace orlisk
{
namespace
{
// Builds the table row of a continuous parameter; its item list stays empty and its item count 0,
// so only the floating branch of createParameterLayout ever reads the range, default and label
// given here.
constexpr ParamInfo floating (Param p, std::string_view id, std::string_view name, float lo, float hi, float def,
                              std::string_view label, std::string_view description)
{
    return { p, id, name, ParamKind::floating, lo, hi, def, label, {}, 0, description };
}

// A switch is stored as a 0..1 range whose default is written as exactly 1 or 0;
// createParameterLayout turns it back into a bool with the same 0.5 test that
// ParameterSnapshot::on uses.
constexpr ParamInfo toggle (Param p, std::string_view id, std::string_view name, bool def,
                            std::string_view description)
{
    return { p, id, name, ParamKind::toggle, 0.0f, 1.0f, def ? 1.0f : 0.0f, {}, {}, 0, description };
}

// N is taken from the array passed in, so the item count and range always agree with the list; the
// items array holds nine names, the length of colorTypeItems, the longest list here.
template <size_t N>
constexpr ParamInfo choice (Param p, std::string_view id, std::string_view name, const std::string_view (&items)[N],
                            int def, std::string_view description)
{
    // The plain value of a choice is its item index, so the range is 0..N-1; for lowCutItems that
    // is 0..2, and a default of 1 selects "60 Hz".
    ParamInfo info { p, id, name, ParamKind::choice, 0.0f, (float) (N - 1), (float) def, {}, {}, (int) N, description };
    for (size_t i = 0; i < N; ++i)
        info.items[i] = items[i];
    return info;
}

constexpr std::string_view lowCutItems[] { "Off", "60 Hz", "90 Hz" };
constexpr std::string_view eqModeItems[] { "Warm", "Open", "Air" };
constexpr std::string_view profileItems[] { "Male", "Female" };
constexpr std::string_view microShiftItems[] { "Tight", "Classic", "Wide" };
constexpr std::string_view roomItems[] { "A - Wide Studio", "B - Control Room", "C - Promo Room" };
constexpr std::string_view colorTypeItems[] { "Clean", "Console", "Tape 1", "Tape 2", "Tube",
                                              "BRIT",  "F90",     "VHS",    "96.8FM" };
// "Input" is the input-referenced Auto Level; the others are delivery loudnesses it aims at.
constexpr std::string_view dehumItems[] { "Off", "50 Hz", "60 Hz", "Auto" };
constexpr std::string_view autoLevelTargetItems[] { "Input",    "-14 LUFS", "-16 LUFS", "-18 LUFS",
                                                    "-19 LUFS", "-20 LUFS", "-23 LUFS", "-24 LUFS" };

// Builds the string from the view's pointer and length, so it never depends on a terminator after
// the view's last character.
juce::String toString (std::string_view s) { return juce::String (s.data(), s.size()); }
} // namespace

// clang-format off
const std::array<ParamInfo, numParameters> parameterTable { {
    floating (Param::inputGain,           "inputGain",           "Input Gain",            -18.0f, 18.0f,  0.0f, "dB",
              "Input trim before the voice chain"),
    choice   (Param::lowCutMode,          "lowCutMode",          "Low Cut",               lowCutItems, 1,
              "12 dB/oct high-pass at 60 or 90 Hz, or bypassed"),
    floating (Param::compress,            "compress",            "Compress",              0.0f,  100.0f, 45.0f, "%",
              "Stereo-linked soft-knee voice leveler"),
    toggle   (Param::compressEnabled,     "compressEnabled",     "Compress Enabled",      true,
              "Smoothly enable or bypass the voice leveler"),
    floating (Param::makeup,              "makeup",              "Makeup",                -6.0f,  12.0f,  0.0f, "dB",
              "Manual makeup gain after the voice leveler"),
    floating (Param::gate,                "gate",                "Gate",                  0.0f,  100.0f,  0.0f, {},
              "Soft voice gate threshold; 0 is fully bypassed"),
    floating (Param::deEsser,             "deEsser",             "De-Esser",              0.0f,  100.0f, 30.0f, "%",
              "Wide-band sibilance control around 5-8 kHz"),
    floating (Param::presence,            "presence",            "Presence",              0.0f,  100.0f, 35.0f, "%",
              "Amount of the selected broad Magic EQ curve"),
    choice   (Param::eqMode,              "eqMode",              "EQ Mode",               eqModeItems, 1,
              "Broad warm, open commercial or high-air voice curve"),
    toggle   (Param::eqEnabled,           "eqEnabled",           "Magic EQ Enabled",      true,
              "Smoothly enable or bypass Magic EQ"),
    floating (Param::broadcastFit,        "broadcastFit",        "Broadcast Fit",         0.0f,  100.0f,  0.0f, "%",
              "Continuous dynamic voice-spectrum alignment to the selected broadcast profile"),
    choice   (Param::broadcastFitProfile, "broadcastFitProfile", "Broadcast Fit Profile", profileItems, 0,
              "Broadcast Fit profile tuned for lower male or higher female voice ranges"),
    floating (Param::spread,              "spread",              "Spread",                0.0f,  100.0f,  0.0f, "%",
              "Subtle filtered dual-head \xc2\xb1" "cents width"),
    toggle   (Param::microShift,          "microShift",          "MicroShift",            false,
              "Enable filtered dual-head \xc2\xb1" "cents MicroShift"),
    choice   (Param::microShiftMode,      "microShiftMode",      "MicroShift Mode",       microShiftItems, 1,
              "MicroShift character: tight and most mono-safe, balanced, or wider for promo imaging"),
    floating (Param::widthTilt,           "widthTilt",           "Width Tilt",            -9.0f,   9.0f,  0.0f, "dB",
              "Wet-only MicroShift tilt: darker left, brighter right"),
    toggle   (Param::spaceEnabled,        "spaceEnabled",        "Space",                 false,
              "Enable the selected close-room ambience"),
    floating (Param::room,                "room",                "Room",                  0.0f,  100.0f,  0.0f, "%",
              "Conservative close-room wet level"),
    choice   (Param::roomMode,            "roomMode",            "Room Mode",             roomItems, 0,
              "Quick room: A Wide Studio, B Control Room or C Promo Room"),
    floating (Param::roomTilt,            "roomTilt",            "Room Tilt",             -9.0f,   9.0f,  0.0f, "dB",
              "Wet-only room tilt: darker left, brighter right"),
    floating (Param::color,               "color",               "Color",                 0.0f,  100.0f, 10.0f, "%",
              "Gain-compensated character intensity"),
    choice   (Param::colorType,           "colorType",           "Color Type",            colorTypeItems, 1,
              "Density character profile"),
    floating (Param::glue,                "glue",                "Glue",                  0.0f,  100.0f, 15.0f, "%",
              "Final stereo-linked glue compression"),
    toggle   (Param::densityEnabled,      "densityEnabled",      "Density Enabled",       true,
              "Smoothly enable or bypass Color and Glue"),
    floating (Param::outputGain,          "outputGain",          "Output Gain",           -18.0f,  6.0f,  0.0f, "dB",
              "Output trim before the adjustable safety ceiling"),
    toggle   (Param::autoLevel,           "autoLevel",           "Auto Level",            false,
              "Slow auto level before output safety: input-referenced, or aimed at the Auto Level target"),
    toggle   (Param::softClip,            "softClip",            "Soft Clip",             true,
              "Wide-knee analog-style peak rounding; safety ceiling remains active"),
    floating (Param::ceiling,             "ceiling",             "Safety Ceiling",        -6.0f,  -0.1f, -0.3f, "dB",
              "Adjustable final safety ceiling"),
    toggle   (Param::bypass,              "bypass",              "Bypass",                false,
              "Smooth dry-signal global bypass"),
    choice   (Param::autoLevelTarget,     "autoLevelTarget",     "Auto Level Target",     autoLevelTargetItems, 0,
              "Auto Level target: INPUT follows the input's level; a LUFS figure levels the voice to that delivery loudness"),
    floating (Param::denoise,             "denoise",             "Denoise",               0.0f,  100.0f,  0.0f, "%",
              "Steady room noise taken out of the voice, up to 30 dB at 100 %; adds 10 ms of latency while above 0"),
    choice   (Param::dehum,               "dehum",               "De-Hum",                dehumItems, 0,
              "Mains hum and its harmonics removed at 50 or 60 Hz; Auto finds which"),
} };
// clang-format on

juce::String gateValueToText (float value)
{
    // At or below the gate's off point the control reads as OFF rather than as a threshold,
    // matching the gate's bypass at 0.
    if (value <= VoiceGateDSP::offBelow)
        return "OFF";

    // Any other value is shown as the threshold VoiceGateDSP derives from it, followed by " dB".
    return juce::String ((double) VoiceGateDSP::thresholdDb (value)) + " dB";
}

// Inverse of gateValueToText, used when a host or text box types a value for the gate.
float gateTextToValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    // "OFF" in any letter case maps back to 0, the fully bypassed position.
    if (trimmed.equalsIgnoreCase ("OFF"))
        return 0.0f;

    // getFloatValue reads the leading number, so "-40 dB" and "-40" both give -40; text with no
    // number reads as 0 dB and is passed to gateForThresholdDb like any other threshold.
    return VoiceGateDSP::gateForThresholdDb (trimmed.getFloatValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Parameters are added in table order, which is declaration order, and each keeps the table's
    // ID string as its stored identifier.
    for (const auto& info : parameterTable)
    {
        // Every ID carries version hint 1.
        const juce::ParameterID id { toString (info.id), 1 };
        const auto name = toString (info.name);

        switch (info.kind)
        {
            case ParamKind::floating:
            {
                auto attributes = juce::AudioParameterFloatAttributes().withLabel (toString (info.label));
                // Only the gate swaps its number display for threshold text; every other float
                // shows its plain value with its label.
                if (info.param == Param::gate)
                    attributes = attributes.withStringFromValueFunction ([] (float v, int) { return gateValueToText (v); })
                                     .withValueFromStringFunction ([] (const juce::String& t) { return gateTextToValue (t); });

                // The range snaps to steps of 0.1 in plain units, which every declared default
                // sits on: the ceiling's -0.3 is -6 plus 57 steps.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, name, juce::NormalisableRange<float> (info.minValue, info.maxValue, 0.1f), info.defaultValue,
                    attributes));
                break;
            }
            case ParamKind::choice:
            {
                juce::StringArray items;
                for (int i = 0; i < info.numItems; ++i)
                    items.add (toString (info.items[(size_t) i]));
                // The default item index is the table's default truncated to int.
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, name, items, (int) info.defaultValue));
                break;
            }
            case ParamKind::toggle:
                // The bool's default comes from the 0/1 written by toggle.
                layout.add (std::make_unique<juce::AudioParameterBool> (id, name, info.defaultValue >= 0.5f));
                break;
        }
    }

    return layout;
}

// Fills the snapshot from the table, not from the host's state, so it depends on no processor and
// can be built anywhere.
ParameterSnapshot ParameterSnapshot::defaults() noexcept
{
    ParameterSnapshot s;
    for (const auto& info : parameterTable)
        s.set (info.param, info.defaultValue);
    return s;
}

// Each ID is looked up once here, so snapshot() and operator[] need no string lookups on the audio
// thread.
CachedParameters::CachedParameters (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& info : parameterTable)
    {
        auto* raw = state.getRawParameterValue (toString (info.id));
        jassert (raw != nullptr);
        // Stored at the parameter's enum index rather than at the loop position, so lookups
        // through Param land on the right pointer.
        pointers[(size_t) indexOf (info.param)] = raw;
    }
}

// Each value is read with its own relaxed load; a change made on another thread during the loop
// can leave one block with some new and some old values, each of them a whole float.
ParameterSnapshot CachedParameters::snapshot() const noexcept
{
    ParameterSnapshot s;
    // raw is indexed the same way as pointers, both in declaration order, so a copy by position
    // lines each value up with its Param.
    for (size_t i = 0; i < pointers.size(); ++i)
        s.raw[i] = pointers[i]->load (std::memory_order_relaxed);
    return s;
}

} // namespace orlisk
