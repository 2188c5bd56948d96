// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace orlisk
{

// Denoise: a short-time spectral gain that takes steady and slowly changing noise out of a voice.
// One gain mask, computed from the sum of the channels, is applied to each channel, so the stereo
// image never moves. It works from the first frame: no noise print, nothing learned.
//
// The frame is 20 ms and the hop 5 ms at every rate (the FFT is the power of two that holds the
// frame); low-delay analysis and synthesis windows make the stage's latency two hops, 10 ms.
// Methods: docs/ARCHITECTURE.md, "Stages".
struct DenoiseDSP
{
    struct Settings
    {
        float amount = 0.0f; // the `denoise` control, 0..100 %: the deepest attenuation, 0..maxDepthDb
    };

    static constexpr double frameSeconds = 0.020;
    static constexpr double hopSeconds = 0.005;
    static constexpr float maxDepthDb = 30.0f;
    // How fast the deepest attenuation follows the amount (and fades in and out), dB per second.
    static constexpr float depthSlewDbPerSecond = 150.0f;
    static constexpr int numBands = 24; // the editor's picture: bands from bandLowHz to bandHighHz
    static constexpr float bandLowHz = 60.0f;
    static constexpr float bandHighHz = 16000.0f;

    static int hopSamples (double sampleRate) noexcept;
    static int frameSamples (double sampleRate) noexcept;
    static int fftSize (double sampleRate) noexcept;
    // The stage's fixed delay at a rate: two hops, whatever the amount.
    static int latencySamples (double sampleRate) noexcept { return 2 * hopSamples (sampleRate); }

    DenoiseDSP();
    ~DenoiseDSP();
    DenoiseDSP (const DenoiseDSP&) = delete;
    DenoiseDSP& operator= (const DenoiseDSP&) = delete;

    // Message thread, or a prepare the host makes while it does not process. Sizes every buffer and
    // plans the transforms at the spec's rate, then resets.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the frames, the noise estimate and the overlap; snaps the depth to `settings`.
    // Allocates nothing.
    void reset() noexcept;

    // Audio thread only: channels 0 .. numChannels - 1 (at most 2) of the block in place, delayed by
    // latencySamples(). Call it for every block, also at 0 %: there it gives the input delayed
    // exactly, and keeps its noise estimate current so that turning it up acts at once.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    // True while the output is the input delayed exactly (the amount is 0 and the depth has come
    // back to 0 dB): the stage can then be left out, or faded out, without a change of sound.
    bool restsAtInput() const noexcept { return ! synthesising; }

    // What the editor draws, published once per 20 ms by the audio thread; any thread reads them.
    // The band values are power in dB (0 dB a full-scale sine); a picture may mix two updates.
    struct Readout
    {
        std::atomic<float> reductionDb { 0.0f }; // the frame's level drop, dB >= 0
        std::array<std::atomic<float>, numBands> noiseDb {};
        std::array<std::atomic<float>, numBands> inputDb {};
    };
    const Readout& readout() const noexcept { return published; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    void processBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    struct Transform;
    struct Estimator;

    void processFrame (int channels) noexcept;
    void computeGains() noexcept;
    void publish() noexcept;

    std::unique_ptr<Transform> transform;
    std::unique_ptr<Estimator> estimator;

    int hop = 240, frame = 960, size = 1024, bins = 513;
    int fill = 0; // samples of the current hop taken in
    bool synthesising = false; // frames are synthesised (the amount is above 0, or was lately)
    int synthesisFrames = 0; // frames synthesised since synthesis started, up to 2
    int unityFrames = 0; // frames synthesised at 0 dB with the amount at 0
    bool wet = false; // the output is the synthesis (else the input delayed)
    float depthDb = 0.0f; // the current deepest attenuation, moved one step per frame
    int frameCount = 0;
    Readout published;
};

} // namespace orlisk
