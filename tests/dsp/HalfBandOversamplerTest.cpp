// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/HalfBandOversampler.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using orlisk::dsp::HalfBandOversampler;
using namespace orlisk::test;

namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;

// The oversampler the chain had before its own kernel: the reference the kernel must match.
std::unique_ptr<JuceOversampling> juceReference (int factor, int maxBlock)
{
    // Two channels; each added stage doubles the rate, so one stage gives x2 and a second gives
    // x4. The four figures per stage are JUCE's transition widths and stopband attenuations in dB,
    // for up and then down.
    auto reference = std::make_unique<JuceOversampling> (2);
    reference->addOversamplingStage (JuceOversampling::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
    if (factor == 4)
        reference->addOversamplingStage (JuceOversampling::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
    // Integer latency lets the reference's latency be compared exactly with the kernel's in the
    // test below.
    reference->setUsingIntegerLatency (true);
    // Prepares for blocks of up to maxBlock samples, so no block passed to roundTrip may be
    // longer.
    reference->initProcessing ((size_t) maxBlock);
    reference->reset();
    return reference;
}

// Up, a nonlinear step at the high rate (so that the down-sampler sees what the up-sampler did
// not make), down; in blocks of the given sizes, cycled.
template <typename Oversampler>
juce::AudioBuffer<float> roundTrip (Oversampler& oversampler, juce::AudioBuffer<float> signal, const std::vector<int>& blocks,
                                    std::vector<float>* upsampled = nullptr)
{
    int pos = 0;
    // Block sizes are cycled by b. The last block is cut to whatever is left: for example, 24000
    // samples in blocks of 512 end with a block of 448.
    for (size_t b = 0; pos < signal.getNumSamples(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], signal.getNumSamples() - pos);
        // signal is a copy taken by value, so writing here leaves the caller's buffer untouched.
        float* channels[2] = { signal.getWritePointer (0, pos), signal.getWritePointer (1, pos) };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        auto up = oversampler.processSamplesUp (block);
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            // Only channel 0 is recorded, one entry per high-rate sample.
            if (upsampled != nullptr)
                upsampled->push_back (up.getSample (0, (int) i));
            for (size_t ch = 0; ch < 2; ++ch)
                up.setSample ((int) ch, (int) i, std::tanh (2.0f * up.getSample ((int) ch, (int) i)));
        }
        // Writes the result back into block, which points into the copied signal.
        oversampler.processSamplesDown (block);
        pos += n;
    }
    return signal;
}
} // namespace

TEST (HalfBandOversampler, matchesJuceOversamplingWithinFloatRounding)
{
    struct Case
    {
        int factor;
        std::vector<int> blocks;
    };
    // Ragged sizes, including single samples, check that filter state carries correctly across
    // block boundaries.
    const Case cases[] = { { 2, { 512 } }, { 4, { 512 } }, { 2, { 1, 7, 64, 333 } }, { 4, { 3, 32, 500 } } };

    const auto signal = stereo (noise (5, 24000, 0.7f), voiceLike (6, 48000.0, 24000, 0.9f));
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x" + std::to_string (c.factor) + ", first block " + std::to_string (c.blocks.front()));
        auto reference = juceReference (c.factor, 512);
        HalfBandOversampler kernel;
        kernel.prepare (2, c.factor, 512);
        ASSERT_EQ (kernel.getOversamplingFactor(), reference->getOversamplingFactor());
        // Sample-by-sample comparison only makes sense once both paths delay the signal by the
        // same amount.
        ASSERT_EQ (kernel.getLatencyInSamples(), reference->getLatencyInSamples());

        std::vector<float> expectedUp, actualUp;
        const auto expected = roundTrip (*reference, signal, c.blocks, &expectedUp);
        const auto actual = roundTrip (kernel, signal, c.blocks, &actualUp);

        ASSERT_EQ (actualUp.size(), expectedUp.size());
        for (size_t i = 0; i < actualUp.size(); ++i)
            ASSERT_NEAR (actualUp[i], expectedUp[i], 1.0e-6f) << "oversampled sample " << i;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << "channel " << ch << ", sample " << i;
    }
}

TEST (HalfBandOversampler, startsFromSilenceAfterReset)
{
    HalfBandOversampler kernel;
    kernel.prepare (2, 4, 256);
    auto loud = stereo (noise (1, 256, 1.0f), noise (2, 256, 1.0f));
    roundTrip (kernel, loud, { 256 });
    // Without reset, the loud noise's filter history would ring into the silent pass, and the
    // exact-zero check would fail.
    kernel.reset();

    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    const auto out = roundTrip (kernel, silence, { 256 });
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peak (out.getReadPointer (ch), 256), 0.0f);
}
