// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace orlisk
{

// De-hum: mains hum and its harmonics up to 1 kHz taken out by subtracting each harmonic's estimate
// (its phasor, tracked by a Kalman filter per harmonic over one mains period at a time). Each
// harmonic's gain follows how much of what lies near it is steady hum: it learns within a few
// periods where the hum plays alone, in any gap the voice leaves at that harmonic, and barely under
// the voice, so the voice is neither learnt nor taken. A frequency tracker built the same way follows
// the mains' drift. No latency. Methods: docs/ARCHITECTURE.md, "Stages".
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
    // One mains family (50 or 60 Hz). Every period of the nominal mains (an update) each harmonic's
    // residual is demodulated; the phasors learn from it and the next period's subtraction moves
    // from the last phasors to the new ones, sample by sample.
    struct Canceller
    {
        double nominal = 50.0, frequency = 50.0;
        double phase = 0.0; // cycles, in [0, 1)
        double c = 1.0, s = 0.0; // cos and sin of the fundamental's phase
        double turnCos = 1.0, turnSin = 0.0; // its turn per sample
        int harmonics = 20;
        int period = 960; // samples per update: one period of the nominal mains
        using Lanes = std::array<double, maxHarmonics>;
        std::array<Lanes, 2> aCos {}, aSin {}; // the phasors subtracted now (ramping)
        std::array<Lanes, 2> dCos {}, dSin {}; // their step per sample
        std::array<Lanes, 2> eCos {}, eSin {}; // the residual demodulated over this update
        std::array<Lanes, 2> hCos {}, hSin {}; // the phasors learnt (where the ramps end)
        std::array<Lanes, 2> yCos {}, ySin {}; // the last update's demodulated input
        std::array<Lanes, 2> uncertainty {}, spread {}; // the Kalman's P, and what is not hum (R)
        Lanes meanCos {}, meanSin {}; // the phasors' mean over about a second (Auto)
        Lanes refCos {}, refSin {};
        double frequencyUncertainty = 0.0;
        int countdown = 0; // samples to the next update
        int updates = 0; // updates since the reset
        void clear (double nominalHz, double rate) noexcept;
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
    int updateSamples = 480; // the grid of choices (10 ms)
    int untilDecision = 0; // samples to the next choice
    int target = 0; // the family chosen: 0, 50 or 60
    bool listening = false; // Auto is still listening with both families
    int autoVotes50 = 0, autoVotes60 = 0; // updates in a row one family has led
};

} // namespace orlisk
