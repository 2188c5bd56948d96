// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/CoreVoiceMath.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace orlisk
{

// The core voice pass: low cut, leveler, de-esser, Broadcast Fit and Magic EQ, run as one
// loop over the samples with both channels inside it (the detectors are stereo-linked).
// The leveler's 2 ms lookahead delays the whole pass; that delay is part of the reported latency.
//
// Every switch, choice and amount is a 50 ms linear ramp: the low cut modes and the Magic EQ
// curves are crossfades between filters that always run, so nothing is ever reset or redesigned
// on the audio thread. Sources: this file's .cpp holds the loop, the low cut, the leveler and the
// de-esser; CoreVoiceMagicEq and CoreVoiceBroadcastFit hold the two voice-spectrum steps, each as a
// source (designs, targets, analysis) and a header with the inline per-sample step the loop runs.
struct CoreVoiceDSP
{
    using Filter = dsp::Biquad;
    using LinearSmoother = juce::SmoothedValue<float>;

    static constexpr int numEqCurves = 3; // "Warm", "Open", "Air"
    static constexpr int numFitBands = 5; // 160, 400, 1000, 2800, 6500 Hz

    // The lookahead in samples at a rate: 88 at 44.1 kHz, 96 at 48 kHz, 192 at 96 kHz.
    static int lookaheadSamples (double rate) noexcept;

    struct Settings
    {
        int lowCutMode = 1;           // "Off", "60 Hz", "90 Hz"
        float deEsser = 30.0f;        // %
        float compress = 45.0f;       // %
        bool compressEnabled = true;
        float presence = 35.0f;       // %
        int eqMode = 1;               // "Warm", "Open", "Air"
        bool eqEnabled = true;
        float broadcastFit = 0.0f;    // %
        int broadcastFitProfile = 0;  // "Male", "Female"
    };

    // Message thread, or a prepare the host makes while it does not process. Designs filters and
    // sizes buffers at the spec's rate (the only place that allocates), then resets.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears every filter, line and detector and snaps every ramp to `settings`. Allocates nothing.
    void reset() noexcept;

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the host rate, as `settings` asks.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    float reductionDb() const noexcept { return levelerGainReductionDb; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    // For tests: every sample takes the path with the ramp work, whose samples the settled path
    // must give exactly.
    bool everySampleRamps = false;

    // Low cut and de-esser.
    dsp::BiquadLanes lowCuts; // lanes: 60 Hz left, right, 90 Hz left, right; high-passes, 12 dB/oct
    dsp::BiquadPair deEssBand; // 6.5 kHz band-pass, a channel per lane: the part the de-esser turns down
    LinearSmoother lowCutWeights[3]; // "Off", "60 Hz", "90 Hz"
    LinearSmoother deEssAmount; // 0..1
    float deEssEnvelope = 0.0f; // band detector, linear
    float deEssGainReductionDb = 0.0f; // band reduction, dB, 0 or more

    // Leveler.
    dsp::BiquadPair levelerSidechain; // 105 Hz high-pass feeding the detectors, a channel per lane
    std::vector<float> lookahead; // D + 1 frames of left and right
    int lookaheadLength = 1; // frames
    int lookaheadWritePos = 0;
    LinearSmoother compressAmount; // 0..1
    LinearSmoother compressEnable; // 0 or 1
    float levelerMeanSquare = 0.0f;
    float levelerPeak = 0.0f;
    float levelGainReductionDb = 0.0f; // soft-knee reduction, dB
    float crestGainReductionDb = 0.0f; // crest reduction, dB
    float levelerGainReductionDb = 0.0f; // (level + crest) x enable, dB; the leveler meter value

    // Magic EQ.
    // The low, mid and high band of the three curves, a curve and channel per lane: the left channel's
    // three curves and the right's first in one bank, the right's second and third in the other.
    // Only the low band's corners (170 and 350 Hz) need the state in double; mid and high run in float.
    dsp::BiquadLanes eqLowBands;
    dsp::BiquadPair eqLowBandsRight;
    dsp::BiquadLanesOf<dsp::Lanes> eqUpperBands[2];
    dsp::BiquadLanesOf<dsp::PairLanes> eqUpperBandsRight[2];
    LinearSmoother eqModeWeights[numEqCurves];
    LinearSmoother presenceAmount; // 0..1
    LinearSmoother eqEnable; // 0 or 1; also scales Broadcast Fit

    // Broadcast Fit.
    // Analysis and correction bands, a band per lane: bands 1-4 of the left and of the right channel,
    // then band 5 of both channels.
    dsp::BiquadLanes fitBands[2];
    dsp::BiquadPair fitTopBand;
    LinearSmoother fitAmount; // 0..1
    LinearSmoother fitProfileBlend; // 0 "Male" .. 1 "Female": the fixed enhancement glides between rows
    float fitLevelEnvelope = 0.0f; // broadband, linear
    dsp::Lanes fitBandEnvelopes {}; // bands 1-4, linear
    float fitTopEnvelope = 0.0f; // band 5, linear
    std::array<float, numFitBands> fitTargetsDb {}; // within +-3.5 dB
    std::array<float, numFitBands> fitCurrentDb {}; // smoothed corrections, dB
    int fitCounter = 0; // samples since the last analysis

private:
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    template <dsp::simd::Target target>
    void processBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    // The leveler's laws that follow the compress amount: once per block, or per sample while the
    // amount ramps.
    struct LevelerCurve
    {
        float shape = 0.0f; // 0 up to 55 %, rising to 1 at 100 %
        float thresholdDb = -8.0f;
        float slope = 0.0f; // 1 - 1 / ratio
        float maxSlowDb = 0.0f;
        float crestAllowanceDb = 4.0f; // how far a peak may stand above the RMS level untouched
        float maxCrestDb = 0.0f;
    };
    static LevelerCurve levelerCurve (float amount) noexcept;

    // One-pole coefficients that only the rate sets (prepare) or only the block's targets set.
    struct OnePoles
    {
        float deEssAttack = 0, deEssRelease = 0;
        float peakAttack = 0, peakRelease = 0, crestAttack = 0, crestRelease = 0;
        float levelAttack = 0, meanSquareAttack = 0, meanSquareRelease = 0; // per block
        float fitLevelAttack = 0, fitLevelRelease = 0, fitBandAttack = 0, fitBandRelease = 0, fitCorrection = 0;
    };

    void prepareInputStage();
    void prepareLeveler();
    void prepareMagicEq();
    void prepareBroadcastFit();
    void resetInputStage (const Settings& params) noexcept;
    void resetLeveler (const Settings& params) noexcept;
    void resetMagicEq (const Settings& params) noexcept;
    void resetBroadcastFit (const Settings& params) noexcept;

    void setInputStageTargets (const Settings& params) noexcept;
    void setLevelerTargets (const Settings& params) noexcept;
    void setMagicEqTargets (const Settings& params) noexcept;
    void setBroadcastFitTargets (const Settings& params) noexcept;

    // Whether a ramp has not yet arrived; while none moves, the steps run with `ramping` false.
    // It lists every LinearSmoother above: a new ramp must join the list.
    bool anyRampMoving() const noexcept;
    // Sample i of the block through every step. The steps are always inlined, so each compiled form
    // of process (SimdDispatch.h) holds the whole sample loop, built for its target.
    template <dsp::simd::Target target>
    [[gnu::always_inline]] void sampleStep (float* const* io, int channels, int i, bool ramping) noexcept;
    // Per-sample steps; y holds the sample of each channel and is processed in place. With
    // `ramping` false, every ramp is known to stand at its target.
    [[gnu::always_inline]] void lowCutSample (float* y, int channels, bool ramping) noexcept;
    [[gnu::always_inline]] void levelerSample (float* y, int channels, bool ramping) noexcept;
    [[gnu::always_inline]] void deEssSample (float* y, int channels, bool ramping) noexcept;
    // Advances the Magic EQ ramps; returns whether the enable moved (Broadcast Fit follows it).
    [[gnu::always_inline]] bool advanceMagicEq (bool ramping) noexcept;
    template <dsp::simd::Target target>
    [[gnu::always_inline]] void broadcastFitSample (float* y, int channels, bool ramping, bool eqEnableMoved) noexcept;
    // The rare parts of the two voice-spectrum steps, out of line: while a ramp moves.
    void moveMagicEqWet() noexcept;
    void moveFitScale() noexcept;
    void blendFitEnhancer (dsp::Lanes& enhancer, float& topEnhancer) noexcept;
    void analyseBroadcastFit() noexcept;
    template <dsp::simd::Target target>
    [[gnu::always_inline]] void magicEqSample (float* y, int channels) noexcept;

    // On AVX2, the mid and high bands of both channels' curves in one bank of eight floats each
    // (lanes as eqUpperBands, then eqUpperBandsRight, then two unused): loaded from those banks
    // for a block and stored back after it.
    dsp::BiquadLanesOf<dsp::EightLanes> eqUpperWide[2];
    void loadEqUpperWide() noexcept;
    void storeEqUpperWide() noexcept;

    OnePoles onePoles;
    LevelerCurve curve;
    float eqWeight[numEqCurves] {}; // this sample's curve weights
    float eqEnableValue = 0.0f; // this sample's enable
    float eqWet = 0.0f; // P, the Magic EQ wet amount
    float fitScale = 0.0f; // F, the Broadcast Fit amount
    int fitProfile = 0; // 0 "Male", 1 "Female"
    dsp::Lanes fitEnhancer {}; // the profile's fixed band gains, dB: bands 1-4
    float fitTopEnhancer = 0.0f; // and band 5
};

} // namespace orlisk
