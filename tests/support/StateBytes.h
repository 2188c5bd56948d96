// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Host-state bytes made by hand, as older versions or damaged projects would hand them over.

#include "core/PluginProcessor.h"

#include <initializer_list>
#include <utility>

namespace orlisk::test
{

// XML text in the binary wrapper, exactly as given (it need not parse).
juce::MemoryBlock wrapStateText (const juce::String& xmlText);

// A state document: the root tag with the given attribute text and one PARAM entry per pair.
juce::String stateText (const juce::String& rootAttributes,
                        std::initializer_list<std::pair<const char*, const char*>> entries,
                        const juce::String& rootTag = "HalvernOrliskState");

// The XML text inside state bytes.
juce::String textOf (const juce::MemoryBlock& state);

void restore (HalvernOrliskAudioProcessor& processor, const juce::MemoryBlock& state);

float valueOf (const HalvernOrliskAudioProcessor& processor, const char* id);

} // namespace orlisk::test
