// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The host-state bytes (also the content of a user preset file): the parameter tree as XML in
// JUCE's binary wrapper, with the factory program index, the format version and the oversampling
// quality as root attributes. Pure functions, so states can be checked without a processor.
namespace orlisk::state
{

inline constexpr int currentVersion = 706;
inline constexpr const char* rootType = "HalvernOrliskState";

// The factory program or user preset last loaded, by the name the preset menu shows, and whether
// the sound has changed since. Empty name: not known (a state written before this was kept).
struct LoadedPreset
{
    juce::String name;
    bool changed = false;
};

// What a valid state restores.
struct DecodedState
{
    juce::ValueTree tree;        // migrated, of type rootType, without the root attributes read here
    int factoryPresetIndex = 0;  // limited to the factory programs
    int oversamplingQuality = 0; // 0 for two-times, 1 for four-times
    LoadedPreset loadedPreset;
    // Whether the loudness meter starts a new take when the host's transport starts from a stop;
    // empty when the state does not say (a state from before the meter).
    std::optional<bool> loudnessResetOnPlay;
};

// Writes a copy of the tree with factoryPresetIndex, stateVersion and oversamplingQuality set and,
// when the preset's name is known, presetName and presetChanged, and when given,
// loudnessResetOnPlay. Older builds read the state and carry the attributes they do not know (and
// the entries of parameters they do not have) along untouched.
juce::MemoryBlock encode (const juce::ValueTree& parameterTree, int factoryPresetIndex, int oversamplingQuality,
                          const LoadedPreset& loadedPreset = {}, std::optional<bool> loudnessResetOnPlay = {});

// Every parameter's normalised value to 7 decimals, in parameter order, then the oversampling
// quality: two states with the same signature sound the same.
juce::String parameterSignature (juce::AudioProcessor& processor, int oversamplingQuality);

// The XML of a state, or null when the bytes are not a state. Besides a short block, a wrong magic
// number or length, or text that does not parse, that is text the XML parser cannot be trusted
// with or that a state never holds:
// - text that is not UTF-8 (the parser could read past the end of the buffer);
// - a document type declaration (an entity that names itself sends the parser into endless
//   recursion);
// - a processing instruction after the XML declaration (the parser can loop on it for ever);
// - more markup than any state has (deep nesting would overflow the parser's stack);
// - a document that ends before its root element does (the parser takes what it has);
// - a root tag other than rootType in any letter case.
std::unique_ptr<juce::XmlElement> parseXml (const void* data, int sizeInBytes);

// Everything a restore needs, or nothing when the bytes are not a state: as parseXml refuses, or
// with an attribute given twice in one element. Entries whose value is not a finite number are
// dropped, so those parameters keep their current values.
std::optional<DecodedState> decode (const void* data, int sizeInBytes);

// Brings the parameter entries of a state written by version `fromVersion` up to the current set.
void migrate (juce::ValueTree& tree, int fromVersion);

// An attribute read as an integer the way the stored format means it: leading digits of text,
// 0 when it is not a number, limited to the int range instead of overflowing.
int readInteger (const juce::var& value) noexcept;

} // namespace orlisk::state
