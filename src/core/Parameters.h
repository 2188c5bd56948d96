// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <string_view>

namespace orlisk
{

// The 32 parameters in declaration order. Their IDs are a stored format (host state and
// preset files), so the enumerator names double as the IDs' spelling.
enum class Param : int
{
    inputGain,
    lowCutMode,
    compress,
    compressEnabled,
    makeup,
    gate,
    deEsser,
    presence,
    eqMode,
    eqEnabled,
    broadcastFit,
    broadcastFitProfile,
    spread,
    microShift,
    microShiftMode,
    widthTilt,
    spaceEnabled,
    room,
    roomMode,
    roomTilt,
    color,
    colorType,
    glue,
    densityEnabled,
    outputGain,
    autoLevel,
    softClip,
    ceiling,
    bypass,
    autoLevelTarget,
    denoise,
    dehum,
};

inline constexpr int numParameters = 32;

constexpr int indexOf (Param p) noexcept { return static_cast<int> (p); }

enum class ParamKind
{
    floating,
    choice,
    toggle,
};

struct ParamInfo
{
    Param param;
    std::string_view id;
    std::string_view name;
    ParamKind kind;
    float minValue = 0.0f; // floats only
    float maxValue = 0.0f; // floats only
    float defaultValue = 0.0f; // value, item index, or 0/1
    std::string_view label {}; // floats only; "dB" or "%"
    std::array<std::string_view, 9> items {}; // choices only
    int numItems = 0;
    // What the control does, in a sentence: the editor's tooltip (which may add the range) and
    // the comment hosts show beside the port.
    std::string_view description {};
};

extern const std::array<ParamInfo, numParameters> parameterTable;

inline const ParamInfo& infoFor (Param p) noexcept { return parameterTable[(size_t) indexOf (p)]; }
inline juce::String idOf (Param p) { return juce::String (infoFor (p).id.data(), infoFor (p).id.size()); }

// Text conversions of `gate`: 0..100 shown as a threshold of -70..-25 dB, 0 as "OFF".
juce::String gateValueToText (float value);
float gateTextToValue (const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The block's parameter values as plain floats, taken once per block from the cached atomics.
// Switches are on at 0.5 or more; a choice is its value truncated.
struct ParameterSnapshot
{
    std::array<float, numParameters> raw {};

    float value (Param p) const noexcept { return raw[(size_t) indexOf (p)]; }
    bool on (Param p) const noexcept { return value (p) >= 0.5f; }
    int choice (Param p) const noexcept { return static_cast<int> (value (p)); }

    ParameterSnapshot& set (Param p, float v) noexcept
    {
        raw[(size_t) indexOf (p)] = v;
        return *this;
    }

    // The layout's declared defaults (not factory program 0).
    static ParameterSnapshot defaults() noexcept;
};

// One pointer to each parameter's atomic raw value, in declaration order, fetched once at
// construction so that nothing on the audio thread looks a parameter up by its ID.
class CachedParameters
{
public:
    explicit CachedParameters (juce::AudioProcessorValueTreeState& state);

    std::atomic<float>& operator[] (Param p) const noexcept { return *pointers[(size_t) indexOf (p)]; }

    // Audio thread safe: relaxed loads only.
    ParameterSnapshot snapshot() const noexcept;

private:
    std::array<std::atomic<float>*, numParameters> pointers {};
};

} // namespace orlisk
