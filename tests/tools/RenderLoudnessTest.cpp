// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"
#include "support/ProcessorHarness.h"
#include "tools/RenderToolFixture.h"

#include <ebur128.h>

#include <cmath>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// The rate of every generated signal and written file, unless a case gives its own.
constexpr double rate = 48000.0;

// A sine at a quarter of the rate, a quarter turn off the sample grid: every sample lands at
// 0.707 of the crest, so the true peak lies 3 dB over the sample peak.
std::vector<float> intersampleSine (int numSamples, float crest)
{
    std::vector<float> x ((size_t) numSamples);
    // Each sample advances a quarter turn, and with the pi/4 offset the phases cycle through 45°,
    // 135°, 225° and 315°. So each sample has magnitude crest × 0.7071, which is 3.01 dB under the
    // crest.
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] =
            crest * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0);
    return x;
}

// Returns the largest absolute sample over all channels, or 0 for silence or an empty buffer.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = std::max (p, b.getMagnitude (ch, 0, b.getNumSamples()));
    return p;
}

class RenderLoudness : public RenderTool
{
protected:
    // Copies the same signal into every channel and writes it as a 32-bit WAV at the file's rate
    // constant.
    void writeChannels (const char* name, const std::vector<float>& x, int channels) const
    {
        juce::AudioBuffer<float> audio (channels, (int) x.size());
        for (int ch = 0; ch < channels; ++ch)
            audio.copyFrom (ch, 0, x.data(), (int) x.size());
        writeWav (name, audio, rate, 32);
    }

    juce::var report (const char* name) const { return juce::JSON::parse (dir.getChildFile (name)); }
};
} // namespace

// In mono, the second channel's power is gone, which is 10·log10(2) = 3.01 LU less, hence -23.01.
TEST_F (RenderLoudness, aSineReadsTheLoudnessTheStandardGivesIt)
{
    // A 1 kHz sine in both channels reads its peak level in LUFS; in one channel 3 LU less. The
    // chain is bypassed, so input and output are the same signal and must read the same.
    const struct
    {
        int channels;
        float peakDbfs;
        double lufs;
    } cases[] = { { 2, -20.0f, -20.0 }, { 1, -20.0f, -23.01 }, { 2, -40.0f, -40.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.peakDbfs) + " dBFS");
        // 20 seconds at 48 kHz is long enough to fill the 3 s short-term window many times over.
        writeChannels ("in.wav", sine (1000.0, rate, 20 * 48000, juce::Decibels::decibelsToGain (c.peakDbfs)),
                       c.channels);
        const auto r =
            run ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "bypass=1", "--report", path ("r.json") });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto json = report ("r.json");
        for (const char* side : { "input", "output" })
        {
            const juce::String s (side);
            EXPECT_NEAR ((double) json[(s + "_integrated_lufs").toRawUTF8()], c.lufs, 0.05) << side;
            EXPECT_NEAR ((double) json[(s + "_max_short_term_lufs").toRawUTF8()], c.lufs, 0.05) << side;
            EXPECT_NEAR ((double) json[(s + "_max_momentary_lufs").toRawUTF8()], c.lufs, 0.05) << side;
            // A steady tone's loudness does not move, so its range is near zero.
            EXPECT_NEAR ((double) json[(s + "_loudness_range_lu").toRawUTF8()], 0.0, 0.1) << side;
            // A 1 kHz tone at 48 kHz has samples close to its crest, so the true peak equals the
            // peak level within 0.1 dB.
            EXPECT_NEAR ((double) json[(s + "_true_peak_dbtp").toRawUTF8()], c.peakDbfs, 0.1) << side;
        }
        // The one-decimal format turns -23.01 into "-23.0", as the summary prints it.
        EXPECT_TRUE (r.out.contains (juce::String (c.lufs, 1) + " LUFS integrated")) << r.out;
        // Without --target-lufs the report carries no target key.
        EXPECT_TRUE (json["target_lufs"].isVoid());
    }
}

// Two seconds of zeros: integrated and momentary loudness are absent rather than numbers. The
// target is not reached, the gain stays at 0 dB, the blame is "silence", and the output remains
// all zeros.
TEST_F (RenderLoudness, silenceHasNoLoudnessAndATargetSaysSo)
{
    writeChannels ("in.wav", std::vector<float> (48000 * 2, 0.0f), 2);
    const auto r =
        run ({ path ("in.wav"), "-o", path ("out.wav"), "--target-lufs", "-16", "--report", path ("r.json") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto json = report ("r.json");
    EXPECT_TRUE (json["output_integrated_lufs"].isVoid());
    EXPECT_TRUE (json["input_max_momentary_lufs"].isVoid());
    EXPECT_FALSE ((bool) json["target_reached"]);
    EXPECT_EQ (json["target_held_back_by"].toString(), "silence");
    EXPECT_EQ ((double) json["target_gain_db"], 0.0);
    EXPECT_TRUE (r.out.contains ("not reached")) << r.out;
    EXPECT_EQ (peakOf (read (dir.getChildFile ("out.wav"))), 0.0f);
}

// By the rule above, the stereo -30 dBFS sine reads -30 LUFS. The -20 target therefore needs +10
// dB, and chain.wav is the same chain run without a target, for comparison.
TEST_F (RenderLoudness, theTargetIsOneConstantGainAfterTheChain)
{
    // A -30 dBFS sine through the neutral chain reads -30 LUFS; the target asks for 10 dB more.
    writeChannels ("in.wav", sine (1000.0, rate, 10 * 48000, juce::Decibels::decibelsToGain (-30.0f)), 2);
    auto chainOnly = neutral;
    chainOnly.addArray ({ path ("in.wav"), "-o", path ("chain.wav"), "--quiet" });
    ASSERT_EQ (run (chainOnly).exitCode, 0);
    auto targeted = neutral;
    targeted.addArray (
        { path ("in.wav"), "-o", path ("out.wav"), "--target-lufs", "-20", "--report", path ("r.json") });
    const auto r = run (targeted);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto json = report ("r.json");
    EXPECT_NEAR ((double) json["output_integrated_lufs"], -20.0, 0.1);
    EXPECT_TRUE ((bool) json["target_reached"]);
    // A reached target leaves the shortfall key absent.
    EXPECT_TRUE (json["target_shortfall_lu"].isVoid());
    EXPECT_TRUE (r.out.contains ("reached")) << r.out;
    const double gainDb = json["target_gain_db"];
    EXPECT_NEAR (gainDb, 10.0, 0.1);

    // Measured without the loudness meter: the output's peak moved by the gain, and every sample
    // is the chain's own times that one gain.
    const auto chain = read (dir.getChildFile ("chain.wav")), out = read (dir.getChildFile ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), chain.getNumSamples());
    // The peak should move from -30 to -30 + 10 = -20 dBFS.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakOf (out)), -20.0f, 0.1f);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), chain.getSample (ch, i) * gain, 1.0e-6f) << ch << " " << i;
}

// The -10 dBFS sine reads -10 LUFS, and the -3 target needs +7 dB. The -6 dBFS ceiling allows only
// +4, which leaves -6 LUFS and 3 LU short.
TEST_F (RenderLoudness, theCeilingHoldsTheTargetBackAndTheShortfallIsSaid)
{
    // A -10 dBFS sine under a -6 dBFS ceiling can be lifted by 4 dB, not the 7 the target wants.
    writeChannels ("in.wav", sine (1000.0, rate, 10 * 48000, juce::Decibels::decibelsToGain (-10.0f)), 2);
    auto args = neutral;
    args.addArray ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "ceiling=-6", "--target-lufs", "-3", "--report",
                     path ("r.json") });
    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto out = read (dir.getChildFile ("out.wav"));
    const float ceiling = juce::Decibels::decibelsToGain (-6.0f);
    // The peak must not pass the ceiling by even one float step, and it must come within 0.999 of
    // it (about 0.009 dB).
    EXPECT_LE (peakOf (out), ceiling); // not a float step over
    EXPECT_GT (peakOf (out), ceiling * 0.999f);

    const auto json = report ("r.json");
    EXPECT_FALSE ((bool) json["target_reached"]);
    EXPECT_EQ (json["target_held_back_by"].toString(), "ceiling");
    EXPECT_NEAR ((double) json["target_shortfall_lu"], 3.0, 0.1);
    EXPECT_NEAR ((double) json["output_integrated_lufs"], -6.0, 0.1);
    EXPECT_TRUE (r.out.contains ("3.0 LU short, held back by the ceiling")) << r.out;
}

// The samples sit at -23 dBFS and the true peak at -20 dBTP. The -12 limit allows +8 dB, which
// puts the sample peak near -15 dBFS, where a sample-peak rule would have allowed +11 dB.
TEST_F (RenderLoudness, withoutTheLimiterATruePeakLimitHoldsTheTargetBackToo)
{
    // The samples of this sine sit 3 dB under its true peak: a sample-peak rule would lift it
    // 3 dB too far.
    writeChannels ("in.wav", intersampleSine (10 * 48000, juce::Decibels::decibelsToGain (-20.0f)), 2);
    const auto r = run ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "bypass=1", "--target-lufs", "-3",
                          "--true-peak-limit", "-12", "--no-limiter", "--report", path ("r.json"), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto json = report ("r.json");
    EXPECT_EQ (json["target_held_back_by"].toString(), "true-peak limit");
    EXPECT_LE ((double) json["output_true_peak_dbtp"], -12.0);
    // The true peak lands within 0.05 dB under the limit, and never over it.
    EXPECT_GT ((double) json["output_true_peak_dbtp"], -12.05);
    EXPECT_EQ ((double) json["true_peak_over_db"], 0.0);
    // --no-limiter turns the report's limiter flag off, so the gain alone has to respect the
    // limit.
    EXPECT_FALSE ((bool) json["limiter"]);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakOf (read (dir.getChildFile ("out.wav")))), -15.0f, 0.2f);
}

TEST_F (RenderLoudness, aTruePeakOverTheLimitFailsButWritesEverything)
{
    // Each case names a limit and its exit code: -8 lies 2 dB under the -6 dBTP peak and fails
    // with 3, while -5 lies above it and passes with 0.
    writeChannels ("in.wav", intersampleSine (5 * 48000, 0.5f), 2); // true peak -6 dBTP, samples at -9 dBFS
    const struct
    {
        const char* limit;
        int exitCode;
    } cases[] = { { "-8", 3 }, { "-5", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        // Deleted so that the second case shows the output is written again, not left over from
        // the first case.
        dir.getChildFile ("out.wav").deleteFile();
        const auto r = run ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "bypass=1", "--true-peak-limit",
                              c.limit, "--report", path ("r.json"), "--picture", path ("p.png") });
        EXPECT_EQ (r.exitCode, c.exitCode) << r.err;
        // Failing or not, the folder ends with exactly the input, output, picture and report.
        EXPECT_EQ (filesInDir(), juce::StringArray ({ "in.wav", "out.wav", "p.png", "r.json" }));
        const auto json = report ("r.json");
        EXPECT_NEAR ((double) json["output_true_peak_dbtp"], -6.0, 0.2);
        if (c.exitCode == 3)
        {
            EXPECT_TRUE (r.err.startsWith ("orlisk-render: ")) << r.err;
            // After the trailing whitespace is trimmed there is no newline, so the error fits on
            // one line.
            EXPECT_EQ (r.err.trimEnd().indexOfChar ('\n'), -1) << r.err;
            EXPECT_TRUE (r.err.contains ("true peak") && r.err.contains ("-8.00 dBTP")) << r.err;
            // -6 minus the -8 limit gives 2 dB over.
            EXPECT_NEAR ((double) json["true_peak_over_db"], 2.0, 0.2);
            EXPECT_TRUE (r.out.contains ("EXCEEDED")) << r.out;
        }
        else
        {
            EXPECT_TRUE (r.err.isEmpty()) << r.err;
            EXPECT_EQ ((double) json["true_peak_over_db"], 0.0);
        }
        // Bypassed: written all the same means the input itself.
        const auto out = read (dir.getChildFile ("out.wav")), in = read (dir.getChildFile ("in.wav"));
        // The chain is bypassed, so the written samples must equal the input's; the failure does
        // not alter the audio.
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;
    }
}

// A true-peak limit of 0 and the picture make the tool take every measuring path, and its file
// must still match the processor run here.
TEST_F (RenderLoudness, measuringLeavesTheChainsOutputAsTheProcessorMakesIt)
{
    // The whole chain on factory program 0, in the tool with every measurement and the picture,
    // and in this process, block by block: the same samples.
    const auto voice = voiceLike (11, rate, 3 * 48000, 0.5f);
    writeWav ("in.wav", stereo (voice, voice), rate, 32);
    const auto r = run ({ path ("in.wav"), "-o", path ("out.wav"), "--true-peak-limit", "0", "--picture",
                          path ("p.png"), "--report", path ("r.json"), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    HalvernOrliskAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, 2, 2));
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    // The processor's output lags by its latency. The buffer is padded with that many zeros so the
    // tail comes out, and tool sample i is compared with expected sample i + latency. The tool's
    // file is thus latency-compensated and as long as the input.
    const int latency = processor.getLatencySamples();
    juce::AudioBuffer<float> expected (2, (int) voice.size() + latency);
    expected.clear();
    for (int ch = 0; ch < 2; ++ch)
        expected.copyFrom (ch, 0, voice.data(), (int) voice.size());
    processInBlocks (processor, expected, { 512 });

    const auto out = read (dir.getChildFile ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), (int) voice.size());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i + latency)) << ch << " " << i;
}

// The -0.3 passed to targetGain is the ceiling. For "room to spare", +4 dB is needed, the ceiling
// allows 5.7 and there is no limit, so the gain is +4. For "ceiling first", +10 is needed but the
// ceiling allows -0.3 - (-3.3) = 3.
TEST (TargetGain, liftsToTheTargetAsFarAsTheCeilingAndTheTruePeakLimitAllow)
{
    using render::LoudnessFigures;
    auto chain = [] (double lufs, float samplePeak, float truePeak) {
        LoudnessFigures f;
        f.integratedLufs = lufs;
        f.samplePeakDbfs = samplePeak;
        f.truePeakDbtp = truePeak;
        return f;
    };
    const struct
    {
        const char* what;
        double target;
        LoudnessFigures figures;
        std::optional<double> limit;
        double gainDb;
        bool reached;
        const char* heldBackBy;
    } cases[] = {
        { "room to spare", -16.0, chain (-20.0, -6.0f, -5.5f), std::nullopt, 4.0, true, "" },
        { "lowering is always possible", -23.0, chain (-14.0, -0.3f, 0.4f), -1.0, -9.0, true, "" },
        { "ceiling first", -10.0, chain (-20.0, -3.3f, -3.0f), std::nullopt, 3.0, false, "ceiling" },
        { "limit before the ceiling", -10.0, chain (-20.0, -6.0f, -4.0f), -1.0, 2.999, false, "true-peak limit" },
        { "already over the limit: lowered to it", -14.0, chain (-14.5, -1.0f, 0.5f), -1.0, -1.501, false,
          "true-peak limit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto g = render::targetGain (c.target, c.figures, -0.3, c.limit);
        EXPECT_NEAR (g.gainDb, c.gainDb, 1.0e-6); // the peaks are floats
        EXPECT_EQ (g.reached, c.reached);
        EXPECT_EQ (g.heldBackBy, juce::String (c.heldBackBy));
    }
    // Default figures stand for a silent file: no gain and not reached.
    const auto silent = render::targetGain (-16.0, {}, -0.3, std::nullopt);
    EXPECT_EQ (silent.gainDb, 0.0);
    EXPECT_FALSE (silent.reached);
}

namespace
{
// A file's figures as libebur128 gives them, fed the whole file at once and asked for the momentary
// and short-term loudness every 100 ms.
struct Reference
{
    // The loudness figures are empty when the library's value is not finite, as for gated silence.
    // Range and true peak always hold a number.
    std::optional<double> integrated, maxShortTerm, maxMomentary;
    double range = 0.0, truePeakDbtp = -100.0;
};

Reference measureWithLibrary (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = (unsigned int) audio.getNumChannels();
    auto* st = ebur128_init (channels, (unsigned long) sampleRate,
                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK);
    const auto finite = [] (double v) { return std::isfinite (v) ? std::optional<double> (v) : std::nullopt; };
    Reference r;
    const int step = (int) (sampleRate / 10.0);
    std::vector<float> frames;
    // The input is fed in whole 100 ms steps, and a tail shorter than a step is dropped. The 12 s
    // cases divide exactly at 48, 44.1 and 96 kHz.
    for (int pos = 0; pos + step <= audio.getNumSamples(); pos += step)
    {
        // Interleaves channel samples frame by frame, which is the layout the library takes.
        frames.assign ((size_t) step * channels, 0.0f);
        for (unsigned int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < step; ++i)
                frames[(size_t) i * channels + ch] = audio.getSample ((int) ch, pos + i);
        ebur128_add_frames_float (st, frames.data(), (size_t) step);
        double s = 0.0, m = 0.0;
        ebur128_loudness_shortterm (st, &s);
        ebur128_loudness_momentary (st, &m);
        // Only finite readings count, and the first finite one seeds the maximum.
        if (finite (s) && (! r.maxShortTerm || s > *r.maxShortTerm))
            r.maxShortTerm = s;
        if (finite (m) && (! r.maxMomentary || m > *r.maxMomentary))
            r.maxMomentary = m;
    }
    double integrated = 0.0, range = 0.0, peak = 0.0;
    ebur128_loudness_global (st, &integrated);
    r.integrated = finite (integrated);
    ebur128_loudness_range (st, &range);
    r.range = std::isfinite (range) ? range : 0.0;
    for (unsigned int ch = 0; ch < channels; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, ch, &p);
        peak = std::max (peak, p);
    }
    // A peak of zero, or anything under -100 dB, is clamped to -100.
    r.truePeakDbtp = peak > 0.0 ? std::max (-100.0, 20.0 * std::log10 (peak)) : -100.0;
    ebur128_destroy (&st);
    return r;
}

// Noise shaped into syllables of a few hundred ms with pauses between phrases, each phrase at its
// own level, so that the loudness moves and the range is not zero.
std::vector<float> speechLike (int numSamples)
{
    // Phrases last 2.5 s and cycle through -12, -18 and -24 dB. Each phrase has 2 s of sin²
    // syllables, a 0.25 s period, followed by a 0.5 s pause.
    std::vector<float> x ((size_t) numSamples);
    juce::Random random (13);
    float lowPassed = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        const int phrase = (int) (t / 2.5);
        const double inPhrase = std::fmod (t, 2.5);
        const double level = juce::Decibels::decibelsToGain (-12.0 - 6.0 * (phrase % 3));
        const double syllable = inPhrase < 2.0 ? std::pow (std::sin (juce::MathConstants<double>::pi * 4.0 * t), 2.0) : 0.0;
        // This is a one-pole smoother: each step moves 30% of the way toward a fresh uniform value
        // in [-1, 1).
        lowPassed += 0.3f * (random.nextFloat() * 2.0f - 1.0f - lowPassed);
        x[(size_t) i] = (float) (level * syllable) * 2.5f * lowPassed;
    }
    return x;
}
} // namespace

TEST_F (RenderLoudness, theFiguresAreThoseTheLibraryGivesTheSameFiles)
{
    // Input and output (chain, and with a target the gain after it) against libebur128 measured
    // the plain way on the files themselves, through the program's real chain.
    const int length = 12 * (int) rate;
    const struct
    {
        const char* what;
        int channels;
        std::vector<float> signal;
        juce::StringArray extra;
        // Cases that leave out the rate run at 48 kHz.
        double sampleRate = rate;
    } cases[] = {
        { "speech-like", 2, speechLike (length), {} },
        { "speech-like in mono", 1, speechLike (length), {} },
        { "speech-like to a target under a true-peak limit", 2, speechLike (length),
          { "--target-lufs", "-14", "--true-peak-limit", "-1" } },
        { "a tone with peaks between its samples", 2, intersampleSine (length, 0.5f), { "--oversampling", "4" } },
        { "silence", 2, std::vector<float> ((size_t) length, 0.0f), {} },
        // Other rates: other filter coefficients and step lengths, and at 96 kHz a 2x interpolation.
        { "speech-like at 44.1 kHz", 2, speechLike (length), {}, 44100.0 },
        { "a tone with peaks between its samples at 96 kHz", 2, intersampleSine (length, 0.5f), {}, 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> input (c.channels, (int) c.signal.size());
        for (int ch = 0; ch < c.channels; ++ch)
            input.copyFrom (ch, 0, c.signal.data(), (int) c.signal.size());
        writeWav ("in.wav", input, c.sampleRate, 32);
        // 32-bit output keeps the output file close to what the tool measured before writing.
        juce::StringArray args { path ("in.wav"), "-o", path ("out.wav"), "--bits", "32", "--report", path ("r.json") };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto json = report ("r.json");
        for (const char* side : { "input", "output" })
        {
            SCOPED_TRACE (side);
            const juce::String s (side);
            double fileRate = 0.0;
            // read also returns the file's rate, so the library is set up with that rate and not
            // with the constant.
            const auto audio = read (dir.getChildFile (s == "input" ? "in.wav" : "out.wav"), &fileRate);
            const auto expected = measureWithLibrary (audio, fileRate);
            const auto near = [&] (const char* key, std::optional<double> want) {
                const auto got = json[(s + key).toRawUTF8()];
                // The key must be absent or undefined exactly when the library has no finite
                // value. ASSERT leaves only this lambda, and the remaining keys are still checked.
                ASSERT_EQ (got.isVoid() || got.isUndefined(), ! want.has_value()) << key;
                if (want)
                    EXPECT_NEAR ((double) got, *want, 0.05) << key;
            };
            near ("_integrated_lufs", expected.integrated);
            near ("_max_short_term_lufs", expected.maxShortTerm);
            near ("_max_momentary_lufs", expected.maxMomentary);
            // Range and true peak are always passed with a value, so the report must hold them
            // even for silence, near 0 LU and -100 dBTP.
            near ("_loudness_range_lu", expected.range);
            near ("_true_peak_dbtp", expected.truePeakDbtp);
        }
    }
}
