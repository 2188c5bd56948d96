// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/DenoiseDSP.h"
#include "dsp/StageRig.h"
#include "support/AllocationCounter.h"
#include "support/NoiseMaterial.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

// Copies the amount into the stage's settings before prepare, so the stage is prepared already at
// that amount rather than at its default.
struct DenoiseRig : StageRig<DenoiseDSP>
{
    explicit DenoiseRig (float amount, double sampleRate = rate)
    {
        settings.amount = amount;
        stage.settings = settings;
        stage.prepare (specOf (sampleRate, 512));
    }
};

// The bench's layout, short: noise alone for 2 s, the first two speaker-test clips, a 1.5 s pause,
// the next two, 0.5 s more. The voice at -30 dBFS (its active level); empty without the clips.
struct Material
{
    std::vector<float> clean;
    // Sample indices into clean: the voice starts at leadEnd after 2 s of silence, and the pause
    // runs over [pauseStart, pauseEnd).
    int leadEnd = 0, pauseStart = 0, pauseEnd = 0;
};

// Returns a Material with an empty clean when no clips are installed; the tests that use it check
// clean.empty() and skip.
Material noisyLayout()
{
    Material m;
    const auto voice = material::realVoiceClips (4);
    if (voice.empty())
        return m;
    // realVoiceClips joins clips with 0.3 s of silence; split after the second.
    const auto a = material::realVoiceClips (2);
    // Takes the four-clip join from the end of the two-clip one onward, which relies on
    // realVoiceClips (2) being a prefix of realVoiceClips (4).
    const std::vector<float> b (voice.begin() + (long) a.size(), voice.end());
    m.leadEnd = (int) (2.0 * rate);
    m.pauseStart = m.leadEnd + (int) a.size();
    m.pauseEnd = m.pauseStart + (int) (1.5 * rate);
    // Total length is the 2 s lead, a, the 1.5 s pause, b and a 0.5 s tail: 96000 + a + 72000 + b
    // + 24000 samples at 48 kHz.
    m.clean.assign ((size_t) (m.pauseEnd + (int) b.size() + (int) (0.5 * rate)), 0.0f);
    std::copy (a.begin(), a.end(), m.clean.begin() + m.leadEnd);
    std::copy (b.begin(), b.end(), m.clean.begin() + m.pauseEnd);
    // One gain for the whole layout, chosen so the active speech power comes out at 0.0316
    // squared, that is -30 dBFS RMS.
    const auto g = (float) (0.0316 / std::sqrt (material::activeSpeechPower (m.clean, rate)));
    for (auto& v : m.clean)
        v *= g;
    return m;
}

// The stage's output with its latency taken off (the input's last samples are followed by silence).
std::vector<float> denoised (const std::vector<float>& x, float amount, int channels = 1)
{
    DenoiseRig rig (amount);
    const int latency = DenoiseDSP::latencySamples (rate);
    std::vector<float> padded (x);
    // Appends latency zeros so the last input samples have time to reach the output.
    padded.resize (x.size() + (size_t) latency, 0.0f);
    auto buffer = stereo (padded, padded);
    rig.run (buffer, channels);
    // Reads channel 0 from latency onward, so y[i] lines up with x[i] and has the same length as
    // x.
    return std::vector<float> (buffer.getReadPointer (0) + latency, buffer.getReadPointer (0) + latency + x.size());
}
} // namespace

TEST (Denoise, aClickComesOutExactlyTheReportedLatencyLate)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float amount : { 0.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << amount << " %");
            const int latency = DenoiseDSP::latencySamples (sampleRate);
            // At 48 kHz the bound is ceil (484.8) = 485 samples.
            EXPECT_LE (latency, (int) std::ceil (0.0101 * sampleRate));
            DenoiseRig rig (amount, sampleRate);
            // At 48 kHz the click sits at sample 24017; the two channels get clicks of opposite
            // sign.
            const int at = (int) (0.5 * sampleRate) + 17;
            juce::AudioBuffer<float> buffer (2, (int) sampleRate);
            buffer.clear();
            buffer.setSample (0, at, 0.5f);
            buffer.setSample (1, at, -0.5f);
            rig.run (buffer);
            for (int ch = 0; ch < 2; ++ch)
            {
                int loudest = 0;
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (std::abs (buffer.getSample (ch, i)) > std::abs (buffer.getSample (ch, loudest)))
                        loudest = i;
                // The peak must land on exactly at + latency in each channel, at both amounts.
                EXPECT_EQ (loudest, at + latency) << ch;
            }
        }
}

TEST (Denoise, atZeroItGivesTheInputDelayedExactlyAlsoAfterBeingOn)
{
    // Never on; on for a second, then back to 0 (after the fade and two frames it is the input again).
    for (const bool wasOn : { false, true })
    {
        SCOPED_TRACE (wasOn);
        DenoiseRig rig (0.0f);
        const int n = (int) (3.0 * rate);
        const auto input = stereo (voiceLike (1, rate, n, 0.2f), noise (2, n, 0.05f));
        auto buffer = input;
        if (wasOn)
        {
            rig.settings.amount = 100.0f;
            // When wasOn, the first second runs at 100 and the rest at 0, in 512-sample blocks.
            rig.run (buffer, 2, 512, 0, (int) rate);
            rig.settings.amount = 0.0f;
        }
        rig.run (buffer, 2, 512, wasOn ? (int) rate : 0, wasOn ? n - (int) rate : n);
        const int latency = DenoiseDSP::latencySamples (rate);
        // Before the first latency samples there is no delayed input to compare with; after being
        // on, comparison starts at 1.5 s, leaving 0.5 s for the fade and the two frames.
        const int from = wasOn ? (int) (1.5 * rate) : latency;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < n; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " " << i;
    }
}

TEST (Denoise, blockSizesDoNotChangeTheOutputAndProcessingAllocatesNothing)
{
    const int n = (int) (2.0 * rate);
    const auto left = voiceLike (4, rate, n, 0.2f);
    // The right channel is noise plus half the left, so the two channels differ but share the
    // voice.
    auto right = noise (5, n, 0.02f);
    for (int i = 0; i < n; ++i)
        right[(size_t) i] += 0.5f * left[(size_t) i];
    juce::AudioBuffer<float> reference;
    for (const int block : { 512, 37, 1 })
    {
        SCOPED_TRACE (block);
        DenoiseRig rig (100.0f);
        auto buffer = stereo (left, right);
        long allocations = 0;
        {
            // One counter spans all three runs, so the amount changes must not allocate either.
            ScopedAllocationCounter counter;
            // The amount moves too: off and back on mid-way.
            rig.run (buffer, 2, block, 0, n / 2);
            rig.settings.amount = 0.0f;
            rig.run (buffer, 2, block, n / 2, n / 4);
            rig.settings.amount = 100.0f;
            // The last length is n minus the first two, so the three pieces cover every sample;
            // for n = 96000 they are 48000, 24000 and 24000.
            rig.run (buffer, 2, block, n / 2 + n / 4, n - n / 2 - n / 4);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        if (block == 512)
            reference = buffer;
        else
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (Denoise, movingTheAmountWhileAVoiceRunsDoesNotClick)
{
    const auto m = noisyLayout();
    if (m.clean.empty())
        GTEST_SKIP() << "no speaker-test clips (alsa-utils)";
    // Hum, whose own steps are small, so that a glitch would stand out.
    const auto n = material::scaledNoise (m.clean, material::makeNoise (material::Noise::hum, 3, rate, (int) m.clean.size()), 15.0, rate);
    std::vector<float> x (m.clean);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += n[i];
    DenoiseRig rig (0.0f);
    auto buffer = stereo (x, x);
    // 0.7 s pieces (33600 samples) alternate 0 and 100, starting at 0; std::min trims the last
    // piece to the buffer's end.
    const int piece = (int) (0.7 * rate);
    for (int k = 0; k * piece < buffer.getNumSamples(); ++k)
    {
        rig.settings.amount = k % 2 == 0 ? 0.0f : 100.0f;
        rig.run (buffer, 2, 256, k * piece, std::min (piece, buffer.getNumSamples() - k * piece));
    }
    // Steps in the output are compared with x's own steps, offset by the latency, over 240-sample
    // (5 ms) windows; they may exceed them by at most 1.5 times.
    EXPECT_LE (largestStepAgainstOwn (buffer.getReadPointer (0), x, DenoiseDSP::latencySamples (rate), (int) (0.005 * rate)), 1.5f);
}

// Floors from the denoise bench's cells for this voice, with about 1 dB of margin.
TEST (Denoise, improvesNoisyVoicesAndQuietsThePauses)
{
    const auto m = noisyLayout();
    if (m.clean.empty())
        GTEST_SKIP() << "no speaker-test clips (alsa-utils)";
    struct Cell
    {
        material::Noise noise;
        double snrDb, leastImprovementDb, leastPauseDropDb;
    };
    const Cell cells[] = {
        { material::Noise::white, 5.0, 14.0, 28.5 },
        { material::Noise::pink, 0.0, 11.0, 28.0 },
        { material::Noise::fan, 10.0, 7.5, 24.0 },
        { material::Noise::hum, 5.0, 10.5, 28.5 },
        // Its power below 50 Hz: the bins under the voice must not let it through.
        { material::Noise::brown, 5.0, 12.0, 28.5 },
    };
    // Measures from leadEnd onward, so the 2 s of noise alone before the voice is left out of both
    // SI-SDR figures.
    const int n = (int) m.clean.size() - m.leadEnd;
    for (const auto& c : cells)
    {
        SCOPED_TRACE (testing::Message() << material::nameOf (c.noise) << " at " << c.snrDb << " dB");
        const auto noise = material::scaledNoise (m.clean, material::makeNoise (c.noise, 11, rate, (int) m.clean.size()), c.snrDb, rate);
        std::vector<float> x (m.clean);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += noise[i];
        const auto y = denoised (x, 100.0f);
        const double improvement = material::siSdr (y.data() + m.leadEnd, m.clean.data() + m.leadEnd, n)
                                   - material::siSdr (x.data() + m.leadEnd, m.clean.data() + m.leadEnd, n);
        // Trims 0.2 s (9600 samples) from the pause's start and 0.05 s (2400) from its end,
        // keeping the edges of the voice out of the window.
        const int p0 = m.pauseStart + (int) (0.2 * rate), p1 = m.pauseEnd - (int) (0.05 * rate);
        const double pauseDrop = material::dbOfPower (material::powerOf (x.data() + p0, p1 - p0))
                                 - material::dbOfPower (material::powerOf (y.data() + p0, p1 - p0));
        EXPECT_GE (improvement, c.leastImprovementDb);
        EXPECT_GE (pauseDrop, c.leastPauseDropDb);
    }
}

TEST (Denoise, aCleanVoiceAtFullAmountKeepsItsShape)
{
    auto voice = material::realVoiceClips (8);
    if (voice.empty())
        GTEST_SKIP() << "no speaker-test clips (alsa-utils)";
    for (auto& v : voice)
        v *= 0.3f;
    // Runs both channels at full amount on a voice with no added noise; the output must stay
    // within 25 dB SI-SDR of it.
    const auto y = denoised (voice, 100.0f, 2);
    EXPECT_GE (material::siSdr (y.data(), voice.data(), (int) voice.size()), 25.0);
}

TEST (Denoise, theReadoutShowsTheReductionAndTheNoiseFloor)
{
    DenoiseRig rig (100.0f);
    const int n = (int) (2.0 * rate);
    const auto hiss = noise (6, n, 0.02f);
    // The input is hiss alone, so each band's noise estimate should match its input level within 4
    // dB, and the reduction should reach at least 20 dB.
    auto buffer = stereo (hiss, hiss);
    rig.run (buffer);
    const auto& readout = rig.stage.readout();
    EXPECT_GE (readout.reductionDb.load(), 20.0f);
    for (int b = 0; b < DenoiseDSP::numBands; ++b)
        EXPECT_NEAR (readout.noiseDb[(size_t) b].load(), readout.inputDb[(size_t) b].load(), 4.0f) << b;
}
