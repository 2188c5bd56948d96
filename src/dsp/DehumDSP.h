// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace orlisk
{

// De-hum: mains hum and its harmonics up to 1 kHz taken out by an adaptive canceller per harmonic
// (a sine and cosine at the harmonic, their weights following the hum's level and phase), which acts
// as a notch a fraction of a hertz wide. A frequency-locked loop moves the mains frequency with the
// hum's drift, and each harmonic is subtracted only while it holds steady, so a voice without hum
// passes untouched. No latency. Methods: docs/ARCHITECTURE.md, "Stages".
struct DehumDSP
{
    enum Mode
    {
        off = 0,
        mains50 = 1,
        mains60 = 2,
        automatic = 3,
    };

    struct Settings
    {
        int mode = off; // the `dehum` choice: Off, 50 Hz, 60 Hz, Auto
    };

    static constexpr double topHz = 1000.0; // harmonics up to here
    static constexpr int maxHarmonics = 20;
    static constexpr double weightSeconds = 0.1; // the weights' time constant while they learn (the voice pauses)
    static constexpr double steadySeconds = 2.0; // how long a harmonic must hold still to count as hum
    static constexpr double switchSeconds = 0.05; // fade when the mode changes
    static constexpr double maxDrift = 0.015; // how far the mains may sit from 50 or 60 Hz

    // Message thread, or a prepare the host makes while it does not process. Forgets what Auto found.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the cancellers and snaps the fade to `settings`. Keeps what Auto found. Allocates nothing.
    void reset() noexcept;

    // Audio thread only: channels 0 .. numChannels - 1 (at most 2) in place, at the host rate.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    // What Auto found: 0 (nothing yet), 50 or 60. Written by the audio thread, read by any.
    std::atomic<int> detectedHz { 0 };
    // The mains frequency the active canceller follows, Hz (0 when none runs).
    std::atomic<float> trackedHz { 0.0f };

    double sampleRate = 48000.0;
    int maxBlockSize = 0;

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    void processBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    // One mains family (50 or 60 Hz): its phase, its weights per channel and harmonic, and the
    // statistics that tell hum from voice. Plain arrays of double: weights that change by a few parts
    // in a million per sample.
    struct Canceller
    {
        double nominal = 50.0, frequency = 50.0;
        double phase = 0.0; // cycles, in [0, 1)
        double c = 1.0, s = 0.0; // cos and sin of the fundamental's phase
        double turnCos = 1.0, turnSin = 0.0; // its turn per sample
        int harmonics = 20;
        std::array<std::array<double, maxHarmonics>, 2> wCos {}, wSin {};
        // The weights at the last keptUpdates updates: a voice that starts is heard up to 30 ms
        // late (its level is taken over 40 ms), so the weights go back to the oldest, which it had
        // not reached.
        static constexpr int keptUpdates = 4;
        std::array<std::array<std::array<double, maxHarmonics>, 2>, keptUpdates> keptCos {}, keptSin {};
        // What going back took off the weights, faded out of the subtraction over one update so
        // that the hum taken out never jumps.
        std::array<std::array<double, maxHarmonics>, 2> undoCos {}, undoSin {};
        int undoLeft = 0;
        std::array<double, maxHarmonics> refCos {}, refSin {};
        std::array<double, maxHarmonics> meanCos {}, meanSin {}, meanPower {}; // slow averages
        std::array<std::array<double, maxHarmonics>, 5> pastCos {}, pastSin {}; // weights at the last updates
        int pastIndex = 0;
        std::array<double, maxHarmonics> gate {}, gateStep {};
        int countdown = 0; // samples to the next update
        double energy = 0.0; // the input's, summed since the last update
        double floor = 1.0e30; // the input's level where only hum and noise play
        bool started = false; // an update period has been measured
        bool adapting = false; // the weights learn (the voice pauses)
        int quiet = 0; // updates in a row near the floor
        std::array<double, 4> levels {}; // the input's level over the last four updates
        int levelIndex = 0;
        bool measuredOnce = false; // all four levels hold a measurement
        void clear (double nominalHz) noexcept;
        double humPower() const noexcept; // the steady part's power, summed over harmonics
    };

    void runCanceller (Canceller& k, float* const* x, int channels, int numSamples, bool subtract,
                       double fadeTarget) noexcept;
    static size_t indexOf (int family) noexcept { return family == 50 ? 0 : 1; }
    void update (Canceller& k, int channels) noexcept;
    int targetFamily() const noexcept; // 0, 50 or 60

    std::array<Canceller, 2> cancellers; // 50 Hz, 60 Hz
    int active = 0; // the family being subtracted: 0, 50 or 60
    std::array<bool, 2> ran {}; // each family ran in the last block (its state is current)
    double fade = 0.0; // 0..1, the subtraction's weight
    double fadeStep = 0.0;
    double step = 0.0; // the weights' adaptation step
    double meanKeep = 0.0, gateKeep = 0.0, closeKeep = 0.0;
    int updateSamples = 480;
    int untilDecision = 0; // samples to the next choice
    int target = 0; // the family chosen: 0, 50 or 60
    bool listening = false; // Auto is still listening with both families
    int autoVotes50 = 0, autoVotes60 = 0; // updates in a row one family has led
};

} // namespace orlisk
