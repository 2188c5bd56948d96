// SPDX-License-Identifier: GPL-3.0-or-later
// The output loudness meter against the loudness standard's own test signals, made here from the
// EBU's descriptions of them (Tech 3341 for the meter, Tech 3342 for the loudness range): stereo
// 1 kHz tones at given levels and lengths, and sines whose samples fall beside their peaks.

#include "dsp/LiveLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// A stretch of stereo 1 kHz tone: level in dBFS (the sine's peak), length in seconds.
struct Tone
{
    double dbfs;
    double seconds;
};

juce::AudioBuffer<float> tones (const std::vector<Tone>& parts, double rate)
{
    int total = 0;
    for (const auto& p : parts)
        total += (int) std::lround (p.seconds * rate);
    juce::AudioBuffer<float> buffer (2, total);
    int at = 0;
    double phase = 0.0;
    for (const auto& p : parts)
    {
        const auto amplitude = (float) std::pow (10.0, p.dbfs / 20.0);
        const int n = (int) std::lround (p.seconds * rate);
        for (int i = 0; i < n; ++i, ++at)
        {
            const auto v = amplitude * (float) std::sin (phase);
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate,
                               2.0 * juce::MathConstants<double>::pi);
            buffer.setSample (0, at, v);
            buffer.setSample (1, at, v);
        }
    }
    return buffer;
}

// Feeds the meter in ragged blocks; calls `afterBlock` with the time reached and the readout.
template <typename Check>
orlisk::LoudnessReadout measure (const juce::AudioBuffer<float>& signal, double rate, Check afterBlock)
{
    orlisk::LiveLoudness meter;
    meter.prepare (rate, 2, 512);
    const int sizes[] { 512, 97, 300, 1, 480 };
    int at = 0;
    for (int k = 0; at < signal.getNumSamples(); ++k)
    {
        const int n = std::min (sizes[k % 5], signal.getNumSamples() - at);
        const float* channels[] { signal.getReadPointer (0, at), signal.getReadPointer (1, at) };
        const juce::AudioBuffer<float> view (const_cast<float* const*> (channels), 2, n);
        meter.process (view, 2, n, true);
        at += n;
        afterBlock ((double) at / rate, meter.read());
    }
    return meter.read();
}

orlisk::LoudnessReadout measure (const juce::AudioBuffer<float>& signal, double rate)
{
    return measure (signal, rate, [] (double, const orlisk::LoudnessReadout&) {});
}

// Periods of two levels as long as the window: wherever a window of that length lies, it holds
// exactly one period, so the reading is constant once the window has filled.
std::vector<Tone> alternating (double loudSeconds, double quietSeconds, int periods)
{
    std::vector<Tone> parts;
    for (int i = 0; i < periods; ++i)
    {
        parts.push_back ({ -20.0, loudSeconds });
        parts.push_back ({ -30.0, quietSeconds });
    }
    return parts;
}

struct IntegratedCase
{
    const char* name;
    std::vector<Tone> parts;
    double expectedLufs;
};

const std::vector<IntegratedCase> integratedCases {
    { "Tech 3341 case 1: -23 dBFS tone, 20 s", { { -23.0, 20.0 } }, -23.0 },
    { "Tech 3341 case 2: -33 dBFS tone, 20 s", { { -33.0, 20.0 } }, -33.0 },
    { "Tech 3341 case 3: -36 / -23 / -36 dBFS, 10 / 60 / 10 s", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } },
      -23.0 },
    { "Tech 3341 case 4: -72 / -36 / -23 / -36 / -72 dBFS, 10 / 10 / 60 / 10 / 10 s",
      { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0 },
    { "Tech 3341 case 5: -26 / -20 / -26 dBFS, 20 / 20.1 / 20 s", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } },
      -23.0 },
};
} // namespace

TEST (LiveLoudness, integratedLoudnessOfTheStandardsLevelSequencesIsWithinATenthOfAnLu)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : integratedCases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate) + " Hz");
            const auto r = measure (tones (c.parts, rate), rate);
            std::cout << "[ figures  ] " << c.name << " at " << rate << " Hz: " << r.integrated << " LUFS\n";
            EXPECT_NEAR (r.integrated, c.expectedLufs, 0.1);
        }
}

TEST (LiveLoudness, momentaryAndShortTermOfSteadyTonesAndOfWindowLongPeriodsAreWithinATenthOfAnLu)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // Steady tones: every reading once its window has filled.
        double worst = 0.0;
        auto track = [&worst] (float value, double expected) {
            worst = std::max (worst, std::abs ((double) value - expected));
            return value;
        };
        for (const double level : { -23.0, -33.0 })
            measure (tones ({ { level, 20.0 } }, rate), rate, [&, level] (double t, const orlisk::LoudnessReadout& r) {
                if (t >= 0.5)
                    ASSERT_NEAR (track (r.momentary, level), level, 0.1) << "at " << t << " s";
                if (t >= 3.1)
                    ASSERT_NEAR (track (r.shortTerm, level), level, 0.1) << "at " << t << " s";
            });
        // 0.18 s at -20 and 0.22 s at -30 dBFS for the momentary window, 1.34 s and 1.66 s for the
        // short-term one: both read -23.0 wherever they lie.
        const double steadyWorst = worst;
        worst = 0.0;
        measure (tones (alternating (0.18, 0.22, 20), rate), rate, [&] (double t, const orlisk::LoudnessReadout& r) {
            if (t >= 0.5)
                ASSERT_NEAR (track (r.momentary, -23.0), -23.0, 0.1) << "at " << t << " s";
        });
        const double momentaryWorst = worst;
        worst = 0.0;
        measure (tones (alternating (1.34, 1.66, 20), rate), rate, [&] (double t, const orlisk::LoudnessReadout& r) {
            if (t >= 3.1)
                ASSERT_NEAR (track (r.shortTerm, -23.0), -23.0, 0.1) << "at " << t << " s";
        });
        std::cout << "[ figures  ] at " << rate << " Hz, largest error: steady tones " << steadyWorst
                  << " LU, momentary periods " << momentaryWorst << " LU, short-term periods " << worst << " LU\n";
    }
}

TEST (LiveLoudness, loudnessRangeOfTheStandardsCasesIsWithinOneLu)
{
    struct RangeCase
    {
        const char* name;
        std::vector<Tone> parts;
        double expectedLu;
    };
    const RangeCase cases[] {
        { "Tech 3342 case 1: -20 then -30 dBFS", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
        { "Tech 3342 case 2: -20 then -15 dBFS", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
        { "Tech 3342 case 3: -40 then -20 dBFS", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
        { "Tech 3342 case 4: -50 / -35 / -20 / -35 / -50 dBFS",
          { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 },
    };
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate) + " Hz");
            const auto range = measure (tones (c.parts, rate), rate).range;
            std::cout << "[ figures  ] " << c.name << " at " << rate << " Hz: " << range << " LU\n";
            EXPECT_NEAR (range, c.expectedLu, 1.0);
        }
}

TEST (LiveLoudness, truePeakOfSinesSampledBesideTheirPeaksIsWithinTheStandardsTolerance)
{
    // Sines at a quarter, a sixth and an eighth of the sample rate, started at a phase that puts
    // every sample beside the peak (45, 60 and 67.5 degrees), and one whose samples reach full scale
    // while its peak is 3 dB over it. Tolerance +0.2 / -0.4 dB.
    struct PeakCase
    {
        double fractionOfRate, phaseDegrees, amplitudeDb, expectedDbtp;
    };
    const PeakCase cases[] {
        { 0.25, 0.0, -6.0, -6.0 }, { 0.25, 45.0, -6.0, -6.0 },  { 1.0 / 6.0, 60.0, -6.0, -6.0 },
        { 0.125, 67.5, -6.0, -6.0 }, { 0.25, 45.0, 20.0 * std::log10 (std::sqrt (2.0)), 3.01 },
    };
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.fractionOfRate * rate) + " Hz at " + juce::String (c.phaseDegrees)
                          + " degrees, " + juce::String (rate) + " Hz");
            const int n = (int) rate; // 1 s
            juce::AudioBuffer<float> buffer (2, n);
            const double amplitude = std::pow (10.0, c.amplitudeDb / 20.0);
            // 20 ms fades: a sine that starts at full swing rings between its first samples, and
            // that ringing is a true peak of its own, not the sine's.
            const int fade = (int) (0.02 * rate);
            for (int i = 0; i < n; ++i)
            {
                const int edge = std::min (i, n - 1 - i);
                const double envelope =
                    edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fade);
                const auto v = (float) (envelope * amplitude
                                        * std::sin (2.0 * juce::MathConstants<double>::pi * c.fractionOfRate * i
                                                    + c.phaseDegrees * juce::MathConstants<double>::pi / 180.0));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            const auto tp = measure (buffer, rate).truePeak;
            std::cout << "[ figures  ] " << c.fractionOfRate * rate << " Hz at " << c.phaseDegrees << " degrees, "
                      << rate << " Hz: " << tp << " dBTP (expected " << c.expectedDbtp << ")\n";
            EXPECT_LE (tp, c.expectedDbtp + 0.2);
            EXPECT_GE (tp, c.expectedDbtp - 0.4);
        }
}

TEST (LiveLoudness, aPausedTakeLeavesOutWhatPlaysMeanwhileAndAResetStartsAfresh)
{
    constexpr double rate = 48000.0;
    const auto quiet = tones ({ { -30.0, 10.0 } }, rate), loud = tones ({ { -10.0, 10.0 } }, rate);
    orlisk::LiveLoudness meter;
    meter.prepare (rate, 2, quiet.getNumSamples());
    meter.process (quiet, 2, quiet.getNumSamples(), true);
    meter.process (loud, 2, loud.getNumSamples(), false);
    const auto paused = meter.read();
    EXPECT_NEAR (paused.integrated, -30.0, 0.1);
    EXPECT_NEAR (paused.truePeak, -30.0, 0.2);
    EXPECT_NEAR (paused.momentary, -10.0, 0.1); // the windows go on measuring

    meter.requestReset();
    const auto cleared = meter.read();
    EXPECT_EQ (cleared.integrated, orlisk::loudnessFloor);
    EXPECT_EQ (cleared.range, orlisk::loudnessFloor);
    EXPECT_EQ (cleared.truePeak, orlisk::loudnessFloor);

    meter.process (loud, 2, loud.getNumSamples(), true);
    EXPECT_NEAR (meter.read().integrated, -10.0, 0.1);
}

TEST (LiveLoudness, nothingYetReadsAsTheFloor)
{
    orlisk::LiveLoudness meter;
    meter.prepare (48000.0, 2, 512);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    meter.process (silence, 2, silence.getNumSamples(), true);
    const auto r = meter.read();
    for (const float v : { r.momentary, r.shortTerm, r.integrated, r.range, r.truePeak })
        EXPECT_EQ (v, orlisk::loudnessFloor);
}
