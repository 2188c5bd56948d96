// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test signals and the measurements the tests make on them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orlisk::test
{

std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude);
std::vector<float> noise (unsigned seed, int numSamples, float amplitude);
// Noise bursts with silent gaps between them: a crude stand-in for phrases of speech.
std::vector<float> bursts (unsigned seed, double sampleRate, int numSamples, float amplitude);

// A band-limited stand-in for a voice: a gliding 140 Hz harmonic series up to 8 kHz, in
// phrases with pauses, peaking near `amplitude`.
std::vector<float> voiceLike (unsigned seed, double sampleRate, int numSamples, float amplitude);

juce::AudioBuffer<float> stereo (const std::vector<float>& left, const std::vector<float>& right);

float peak (const float* x, int n);
double rms (const float* x, int n);
// The largest absolute difference between neighbouring samples: a click shows as a step far
// above what the signal itself does.
float largestStep (const float* x, int n);
// The largest step of `y` (x.size() samples) over the largest step `x` makes within `near` samples of
// the same moment (`y` being `x` delayed by `lag`): a click is a step the signal does not make there.
// Steps below `least` count as that large (silence has no steps of its own).
float largestStepAgainstOwn (const float* y, const std::vector<float>& x, int lag, int near, float least = 1.0e-4f);

// The lag (0 .. maxLag) at which `delayed` best matches `reference`, by cross-correlation.
int lagByCrossCorrelation (const std::vector<float>& reference, const std::vector<float>& delayed, int maxLag);

} // namespace orlisk::test
