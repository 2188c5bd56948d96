// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drives the processor the way a host does, for tests: layout, parameters in their own units,
// prepare, and whole signals cut into blocks.

#include "core/PluginProcessor.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace orlisk::test
{

void setParameter (HalvernOrliskAudioProcessor& processor, const char* id, float value);
void setParameters (HalvernOrliskAudioProcessor& processor, std::initializer_list<std::pair<const char*, float>> values);

// Every stage transparent or off, so that the chain is the frame alone: what comes out is the
// input, trimmed and delayed by the latency, with the oversampling filters' own small error.
void setNeutral (HalvernOrliskAudioProcessor& processor);

bool setLayout (HalvernOrliskAudioProcessor& processor, int inputs, int outputs);

// Processes `buffer` in place in blocks of the given sizes, cycled.
void processInBlocks (HalvernOrliskAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                      const std::vector<int>& blockSizes);

} // namespace orlisk::test
