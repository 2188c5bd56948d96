// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The noise the denoise bench and the stage tests mix with speech, made from a seed, and the scores
// they take: SI-SDR and levels over stretches. Shared so that a test's cell is a cell of the bench.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <string>
#include <vector>

namespace orlisk::test::material
{

enum class Noise
{
    white,
    pink,
    brown,
    hum, // 50 Hz mains and its harmonics up to 1 kHz, with a little hiss
    fan, // coloured broadband noise with a slow swell and a blade tone
    babble, // six or more voices talking at once
    keyboard, // typing: short bright clicks at random times
};

inline constexpr std::array<Noise, 7> allNoises { Noise::white, Noise::pink, Noise::brown, Noise::hum,
                                                  Noise::fan, Noise::babble, Noise::keyboard };

const char* nameOf (Noise noise);
bool isStationary (Noise noise);

// numSamples of a noise at `rate`, RMS 1. Babble mixes `voices` (mono clips at `rate`, each at least a
// second long) at random offsets; the other kinds ignore them.
std::vector<float> makeNoise (Noise noise, unsigned seed, double rate, int numSamples,
                              const std::vector<std::vector<float>>& voices = {});

// A voice's power over its active 20 ms frames (those within 40 dB of the loudest): the level an SNR
// is set against, so pauses do not count.
double activeSpeechPower (const std::vector<float>& speech, double rate);

// `noise` scaled so that speech over noise is `snrDb` (the noise's power over the whole clip).
std::vector<float> scaledNoise (const std::vector<float>& speech, const std::vector<float>& noise, double snrDb,
                                double rate);

// Scale-invariant signal-to-distortion ratio of `estimate` against `reference` over n samples, dB
// (both made zero-mean first).
double siSdr (const float* estimate, const float* reference, int n);

double powerOf (const float* x, int n);
inline double dbOfPower (double p) { return 10.0 * std::log10 (std::max (p, 1.0e-20)); }

// A mono clip from a WAV file, as floats; empty when it cannot be read. Its rate goes to `rate`.
std::vector<float> readMono (const std::string& path, double& rate);
bool writeMono (const std::string& path, const std::vector<float>& samples, double rate);

// Real voices for the tests: the speaker-test clips of Debian's alsa-utils when installed, each
// followed by 0.3 s of silence, at 48 kHz. Empty when they are not there.
std::vector<float> realVoiceClips (int maxClips);

} // namespace orlisk::test::material
