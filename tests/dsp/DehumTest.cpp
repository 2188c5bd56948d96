// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/DehumDSP.h"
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
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct DehumRig : StageRig<DehumDSP>
{
    explicit DehumRig (int mode, double sampleRate = rate)
    {
        settings.mode = mode;
        stage.settings = settings;
        stage.prepare (specOf (sampleRate, 512));
    }
};

// A real voice at -30 dBFS (its active level), repeated to `seconds`; a voice-like stand-in when the
// clips are not installed.
std::vector<float> voice (double seconds)
{
    auto clips = material::realVoiceClips (4);
    if (clips.empty())
        clips = voiceLike (3, rate, (int) (4.0 * rate), 0.1f);
    const double level = std::sqrt (material::activeSpeechPower (clips, rate));
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = clips[i % clips.size()] * (float) (0.0316 / level);
    return x;
}

// The mains and its first ten harmonics, each at -46 dBFS less 1 dB per harmonic.
std::vector<float> hum (double mainsHz, double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    for (int h = 1; h <= 11; ++h)
    {
        const double amplitude = 0.005 * std::pow (10.0, -(h - 1) / 20.0);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (float) (amplitude * std::sin (twoPi * mainsHz * h * (double) i / rate + 0.7 * h));
    }
    return x;
}

// How far each of the first eleven components of `reference` (at mainsHz and its harmonics) is
// down in `residual`, over samples [start, end): the least of them, dB.
double leastDrop (const std::vector<float>& reference, const std::vector<float>& residual, double mainsHz, int start, int end)
{
    double least = 1.0e9;
    for (int h = 1; h <= 11; ++h)
    {
        double inRe = 0, inIm = 0, outRe = 0, outIm = 0;
        for (int i = start; i < end; ++i)
        {
            const double c = std::cos (twoPi * mainsHz * h * i / rate), s = std::sin (twoPi * mainsHz * h * i / rate);
            inRe += reference[(size_t) i] * c;
            inIm += reference[(size_t) i] * s;
            outRe += residual[(size_t) i] * c;
            outIm += residual[(size_t) i] * s;
        }
        least = std::min (least, 10.0 * std::log10 ((inRe * inRe + inIm * inIm) / std::max (outRe * outRe + outIm * outIm, 1.0e-30)));
    }
    return least;
}

juce::AudioBuffer<float> twice (const std::vector<float>& x) { return stereo (x, x); }
} // namespace

TEST (Dehum, offAndAutoBeforeItHearsHumLeaveTheVoiceUntouched)
{
    for (const int mode : { (int) DehumDSP::off, (int) DehumDSP::automatic })
    {
        SCOPED_TRACE (mode);
        DehumRig rig (mode);
        const auto speech = voice (4.0);
        const auto input = stereo (speech, noise (9, (int) speech.size(), 0.01f));
        auto buffer = input;
        rig.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
        EXPECT_EQ (rig.stage.detectedHz.load(), 0);
    }
}

// The drop is measured where the voice has stopped (the last 3.5 s are hum alone, measured over
// their last 2 s), after the stage has found and followed the hum through 5 s of voice. (Under the
// voice the weights hold what they learnt in its pauses.)
TEST (Dehum, takesTheMainsAndTenHarmonicsDown40DbAfterAVoiceAndFollowsDrift)
{
    struct Case
    {
        int mode;
        double mainsHz;
        int expectDetected;
    };
    // 0.5 % off the nominal frequency either way, and Auto telling 50 from 60.
    const Case cases[] = {
        { DehumDSP::mains50, 50.0, 0 },      { DehumDSP::mains60, 60.0, 0 },      { DehumDSP::mains50, 50.25, 0 },
        { DehumDSP::mains60, 59.7, 0 },      { DehumDSP::automatic, 50.0, 50 }, { DehumDSP::automatic, 60.3, 60 },
    };
    const double seconds = 8.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", mains " << c.mainsHz << " Hz");
        DehumRig rig (c.mode);
        auto speech = voice (seconds);
        std::fill (speech.begin() + (int) (5.0 * rate), speech.end(), 0.0f);
        const auto mains = hum (c.mainsHz, seconds);
        std::vector<float> mixed (speech);
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] += mains[i];
        auto buffer = twice (mixed);
        rig.run (buffer);
        std::vector<float> left ((size_t) buffer.getNumSamples());
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = buffer.getSample (0, (int) i) - speech[i];
        const int n = (int) left.size();
        EXPECT_GE (leastDrop (mains, left, c.mainsHz, n - (int) (2.0 * rate), n), 40.0);
        if (c.expectDetected != 0)
            EXPECT_EQ (rig.stage.detectedHz.load(), c.expectDetected);
    }
}

TEST (Dehum, aVoiceWithoutHumKeepsItsShape)
{
    for (const int mode : { (int) DehumDSP::mains50, (int) DehumDSP::mains60 })
    {
        SCOPED_TRACE (mode);
        DehumRig rig (mode);
        const auto speech = voice (6.0);
        auto buffer = twice (speech);
        rig.run (buffer);
        EXPECT_GE (material::siSdr (buffer.getReadPointer (0), speech.data(), (int) speech.size()), 30.0);
    }
}

TEST (Dehum, switchingModesWhileAVoiceRunsOverHumDoesNotClick)
{
    const double seconds = 10.0;
    const auto speech = voice (seconds);
    const auto mains = hum (50.0, seconds);
    std::vector<float> mixed (speech);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] += mains[i];
    auto buffer = twice (mixed);

    DehumRig rig (DehumDSP::mains50);
    // Every 1.2 s a new mode, mid-block.
    const int modes[] = { DehumDSP::mains50, DehumDSP::off, DehumDSP::mains60, DehumDSP::automatic,
                          DehumDSP::mains50, DehumDSP::off, DehumDSP::mains50, DehumDSP::mains60 };
    const int piece = (int) (1.2 * rate);
    for (int k = 0; k * piece < buffer.getNumSamples(); ++k)
    {
        rig.settings.mode = modes[(size_t) k % std::size (modes)];
        rig.run (buffer, 2, 300, k * piece, std::min (piece, buffer.getNumSamples() - k * piece));
    }
    // Where the hum plays alone, taking some of its harmonics out and not yet others changes its
    // shape: a step as large as the whole hum makes is its own, not a click.
    const float humStep = largestStep (mains.data(), (int) mains.size());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (largestStepAgainstOwn (buffer.getReadPointer (ch), mixed, 0, (int) (0.005 * rate), humStep), 1.5f) << ch;
}

TEST (Dehum, blockSizesDoNotChangeTheOutputAndProcessingAllocatesNothing)
{
    const double seconds = 3.0;
    const auto speech = voice (seconds);
    const auto mains = hum (60.0, seconds);
    std::vector<float> mixed (speech);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] += mains[i];
    juce::AudioBuffer<float> reference;
    for (const int block : { 512, 37, 1 })
    {
        SCOPED_TRACE (block);
        DehumRig rig (DehumDSP::automatic);
        auto buffer = stereo (mixed, speech);
        long allocations = 0;
        {
            ScopedAllocationCounter counter;
            rig.run (buffer, 2, block);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
        if (block == 512)
            reference = buffer;
        else
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;
    }
}
