// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/SimdDispatch.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace orlisk::dsp
{

// ×2 or ×4 oversampling through one or two half-band FIR stages: the same equiripple designs,
// the same integer latency and the same fractional compensating delay as JUCE's
// dsp::Oversampling with filterHalfBandFIREquiripple stages and integer latency. The work differs,
// not the arithmetic: each stage is polyphase (the half-band's zero taps are skipped, the centre tap
// is one multiply), uses the symmetry of the kernel, keeps its history in a line instead of
// shifting it every sample, and computes four outputs at once (two channels, two samples), each
// lane summing its taps in JUCE's order, so every output is JUCE's to the bit.
class HalfBandOversampler
{
public:
    // Message thread, or a prepare the host makes while it does not process: designs the stages,
    // sizes every buffer and clears the state; the only place that allocates.
    void prepare (int numChannels, int factor, int maxBlockSize);
    void reset() noexcept;

    // 0 before prepare, then 2 or 4.
    size_t getOversamplingFactor() const noexcept { return stages.empty() ? 0 : (size_t) 1 << stages.size(); }
    // The whole round trip at the host rate: always a whole number of samples.
    float getLatencyInSamples() const noexcept { return latency; }

    // Audio thread only. Up-samples the block into the oversampler's own buffer and returns it.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Audio thread only. Down-samples what processSamplesUp returned (processed in place) into `output`.
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    // One half-band FIR of 4n + 3 taps: its even taps c[0], c[2] .. c[2n] are mirrored around the
    // centre tap; every odd tap but the centre is zero. It sees one phase of the signal: the 2n + 2
    // latest samples of both channels, interleaved left, right, in a line that keeps the history
    // in front of the block.
    struct HalfBand
    {
        std::vector<float> taps; // c[0], c[2] .. c[2n]
        std::vector<Lanes> tapLanes; // the same, each in every lane
        std::vector<float> wideTaps; // the same, each eight times: AVX2's lanes
        float centre = 0.5f;
        int order = 0;
        int span = 0; // 2n + 2: the samples one output reads
        std::vector<float> line; // interleaved stereo: span - 1 samples of history, then the block

        void design (float transitionWidth, float stopbandDb, int maxBlock);
        void reset() noexcept;
        float* blockStart() noexcept { return line.data() + 2 * (span - 1); }
        // Σ (x[t - span + 1 + j] + x[t - j]) c[2j] into out at the given stride, for every t of the
        // block (already written at blockStart()); then keeps the last span - 1 samples as history.
        // V holds four floats (baseline) or eight (AVX2): the same sums, lane by lane.
        template <typename V>
        void convolve (int numSamples, float* left, float* right, int stride) noexcept;
    };

    struct Stage
    {
        HalfBand up, down;
        // The down-sampler's odd phase, n + 1 samples late: that many samples of history, then the
        // block's, per channel.
        std::vector<float> oddLine[2];
        juce::AudioBuffer<float> buffer; // this stage's oversampled output

        void prepare (float upWidth, float upStopDb, float downWidth, float downStopDb, int channels, int maxInput);
        void reset() noexcept;
        template <typename V>
        void processUp (const float* const* in, int channels, int numSamples) noexcept;
        template <typename V>
        void processDown (float* const* out, int channels, int numSamples) noexcept;
    };

    // Every stage's up- and down-sampling, compiled for each SIMD target (SimdDispatch.h).
    template <typename V>
    void upStages (const float* const* in, int channels, int numSamples) noexcept;
    template <typename V>
    void downStages (float* const* out, int channels, int numSamples) noexcept;
    void upStagesBaseline (const float* const* in, int channels, int numSamples) noexcept;
    void downStagesBaseline (float* const* out, int channels, int numSamples) noexcept;
#if ORLISK_SIMD_AVX2
    [[ORLISK_AVX2_TARGET]] void upStagesAvx2 (const float* const* in, int channels, int numSamples) noexcept;
    [[ORLISK_AVX2_TARGET]] void downStagesAvx2 (float* const* out, int channels, int numSamples) noexcept;
#endif

    // The compensating fractional delay: JUCE's Thiran all-pass delay line (a DelayLine of 8
    // samples at most), its arithmetic to the float, with the history in front of the block.
    struct FractionalDelay
    {
        int whole = 0; // the part a plain delay takes
        float fraction = 0.0f;
        float alpha = 0.0f; // the all-pass coefficient
        std::vector<float> line[2]; // whole + 1 samples of history, then the block
        float last[2] {}; // the last output

        void prepare (float delayInSamples, int maxBlock);
        void reset() noexcept;
        void process (float* const* io, int channels, int numSamples) noexcept;
    };

    std::vector<std::unique_ptr<Stage>> stages;
    int numChannels = 0;
    float latency = 0.0f;
    float fractionalDelay = 0.0f;
    FractionalDelay delay;
};

} // namespace orlisk::dsp
