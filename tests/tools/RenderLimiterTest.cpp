// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak limiter in orlisk-render's delivery: a target with a true-peak limit is reached and
// the limit held, on the file as a listener's decoder gets it, measured by libebur128 rather than
// by the tool's own meter.

#include "Media.h"
#include "tools/RenderToolFixture.h"

#include <ebur128.h>

#include <cmath>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> decode (const juce::File& file, double& sampleRate)
{
    juce::String error;
    const auto reader = render::media::openReader (file, error);
    EXPECT_NE (reader, nullptr) << error;
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return audio;
}

struct Measured
{
    double integratedLufs = -100.0, truePeakDbtp = -100.0;
};

Measured measureWithLibrary (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto channels = (unsigned int) audio.getNumChannels();
    auto* st = ebur128_init (channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (st == nullptr)
        return {};
    std::vector<float> frames ((size_t) audio.getNumSamples() * channels);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (unsigned int ch = 0; ch < channels; ++ch)
            frames[(size_t) i * channels + ch] = audio.getSample ((int) ch, i);
    // In steps of 100 ms, as a player feeds it.
    const auto step = (size_t) (sampleRate / 10.0);
    for (size_t done = 0; done < (size_t) audio.getNumSamples(); done += step)
        ebur128_add_frames_float (st, frames.data() + done * channels, std::min (step, (size_t) audio.getNumSamples() - done));
    Measured m;
    ebur128_loudness_global (st, &m.integratedLufs);
    double peak = 0.0;
    for (unsigned int ch = 0; ch < channels; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, ch, &p);
        peak = std::max (peak, p);
    }
    m.truePeakDbtp = 20.0 * std::log10 (std::max (peak, 1.0e-10));
    ebur128_destroy (&st);
    return m;
}

// A voice: a gliding harmonic series in syllables, its harmonics at random phases as a throat
// gives them (in phase they would make a buzz whose every period is a peak).
std::vector<float> throatVoice (juce::Random& random, int length, float amplitude)
{
    constexpr int harmonics = 40;
    double phase[harmonics];
    for (auto& p : phase)
        p = random.nextDouble() * juce::MathConstants<double>::twoPi;
    const double f0 = 110.0 + 40.0 * random.nextDouble();
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double f = f0 * (1.0 + 0.06 * std::sin (juce::MathConstants<double>::twoPi * 0.6 * t));
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
        {
            phase[k - 1] += juce::MathConstants<double>::twoPi * f * k / rate;
            v += std::sin (phase[k - 1]) / k;
        }
        const double position = std::fmod (t, 0.35) / 0.35;
        const double syllable = position < 0.7 ? std::sin (juce::MathConstants<double>::pi * position / 0.7) : 0.0;
        x[(size_t) i] = (float) (amplitude * v * syllable);
    }
    return x;
}

// A quiet voice under short knocks (plosives) that reach full scale: its peaks stand some 25 dB
// over its loudness.
juce::AudioBuffer<float> plosiveVoice()
{
    const int length = 8 * (int) rate;
    juce::Random random (17);
    auto audio = stereo (throatVoice (random, length, 0.06f), throatVoice (random, length, 0.06f));
    // A knock every second or so.
    for (int start = 3000; start + 2000 < length; start += 40000 + random.nextInt (20000))
        for (int i = 0; i < 2000; ++i)
        {
            const double t = i / rate;
            const float knock = (float) (0.8 * std::exp (-t / 0.004) * std::sin (juce::MathConstants<double>::twoPi * 120.0 * t)
                                         + 0.15 * std::exp (-t / 0.001) * (random.nextFloat() * 2.0f - 1.0f));
            audio.addSample (0, start + i, knock);
            audio.addSample (1, start + i, 0.8f * knock);
        }
    return audio;
}

// A voice over a music bed: chords of a few harmonics that change every two seconds, and a kick.
juce::AudioBuffer<float> voiceOverMusic()
{
    const int length = 8 * (int) rate;
    juce::Random random (29);
    auto audio = stereo (throatVoice (random, length, 0.15f), throatVoice (random, length, 0.15f));
    const double chords[][3] = { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 293.66 },
                                 { 164.81, 207.65, 246.94 } };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const auto& chord = chords[(i / (2 * (int) rate)) % 4];
            double bed = 0.0;
            for (const double f : chord)
                for (int h = 1; h <= 4; ++h)
                    bed += 0.02 / h * std::sin (juce::MathConstants<double>::twoPi * f * h * t + ch * 0.7 * h);
            const double beat = std::fmod (t, 0.5);
            bed += 0.6 * std::exp (-beat / 0.03) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * beat);
            audio.addSample (ch, i, (float) bed);
        }
    return audio;
}

// The voices the table names: the demo voice (a file), the golden voice, and the two made here.
juce::File voiceFile (const juce::String& voice, const juce::File& dir)
{
    if (voice == "demo")
        return juce::File (ORLISK_SOURCE_DIR).getChildFile ("resources/demo/demo-voice.flac");
    const auto file = dir.getChildFile (voice + ".wav");
    const auto audio = voice == "golden"     ? stereo (voiceLike (21, rate, 96000, 0.5f), voiceLike (22, rate, 96000, 0.5f))
                       : voice == "plosives" ? plosiveVoice()
                                             : voiceOverMusic();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

struct Delivery
{
    const char* voice;
    const char* format;
    double targetLufs, limitDbtp;
};

// Every voice in every format, and every target and limit with each voice and each format: the
// targets run as a Latin square over voices and formats, the two limits by halves. The last is the
// podcast master the README shows.
const Delivery deliveries[] = {
    { "demo", "wav", -16, -2 },     { "demo", "mp3", -19, -2 },     { "demo", "m4a", -23, -1 },
    { "demo", "opus", -24, -1 },    { "golden", "wav", -19, -1 },   { "golden", "mp3", -23, -2 },
    { "golden", "m4a", -24, -2 },   { "golden", "opus", -16, -1 },  { "plosives", "wav", -23, -1 },
    { "plosives", "mp3", -24, -1 }, { "plosives", "m4a", -16, -2 }, { "plosives", "opus", -19, -2 },
    { "music", "wav", -24, -2 },    { "music", "mp3", -16, -1 },    { "music", "m4a", -19, -1 },
    { "music", "opus", -23, -2 },   { "demo", "mp3", -16, -1 },
};

void PrintTo (const Delivery& d, std::ostream* os)
{
    *os << d.voice << " as " << d.format << " at " << d.targetLufs << " LUFS, " << d.limitDbtp << " dBTP";
}

class RenderLimiterDelivery : public RenderTool, public testing::WithParamInterface<Delivery>
{
};
} // namespace

TEST_P (RenderLimiterDelivery, reachesTheTargetAndHoldsTheLimitOnTheDecodedFile)
{
    const auto& d = GetParam();
    const auto input = voiceFile (d.voice, dir);
    const auto output = dir.getChildFile (juce::String ("out.") + d.format);
    juce::StringArray args { input.getFullPathName(), "-o", output.getFullPathName(), "--target-lufs",
                             juce::String (d.targetLufs), "--true-peak-limit", juce::String (d.limitDbtp), "--report",
                             path ("r.json") };
    // The plosives meet the limiter as recorded, at their full crest: the chain's own ceiling and
    // leveler would have tamed them first.
    if (juce::String (d.voice) == "plosives")
        args.addArray ({ "--set", "bypass=1" });
    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    double decodedRate = 0.0;
    const auto decoded = decode (output, decodedRate);
    const auto delivered = measureWithLibrary (decoded, decodedRate);
    EXPECT_NEAR (delivered.integratedLufs, d.targetLufs, 0.2) << r.out;
    EXPECT_LE (delivered.truePeakDbtp, d.limitDbtp) << r.out;

    const auto json = juce::JSON::parse (dir.getChildFile ("r.json"));
    EXPECT_TRUE ((bool) json["limiter"]);
    EXPECT_TRUE ((bool) json["target_reached"]);
    EXPECT_GE ((double) json["limiter_max_reduction_db"], 0.0);
}

INSTANTIATE_TEST_SUITE_P (CoveringSet, RenderLimiterDelivery, testing::ValuesIn (deliveries),
                          [] (const testing::TestParamInfo<Delivery>& row) {
                              return std::string (row.param.voice) + "_" + row.param.format + "_"
                                     + std::to_string ((int) -row.param.targetLufs) + "_"
                                     + std::to_string ((int) -row.param.limitDbtp) + "_" + std::to_string (row.index);
                          });

TEST_F (RenderTool, thePodcastMasterMeetsBothWithTheLimiterAndFallsShortWithout)
{
    // The README's example: the demo voice at -16 LUFS, at most -1 dBTP.
    const auto demo = juce::File (ORLISK_SOURCE_DIR).getChildFile ("resources/demo/demo-voice.flac").getFullPathName();
    const struct
    {
        const char* what;
        juce::StringArray extra;
        bool limiter;
    } cases[] = { { "limited", {}, true }, { "--no-limiter", { "--no-limiter" }, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { demo, "-o", path ("out.wav"), "--target-lufs", "-16", "--true-peak-limit", "-1",
                                 "--report", path ("r.json"), "--picture", path ("p.png") };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        double decodedRate = 0.0;
        const auto decoded = decode (dir.getChildFile ("out.wav"), decodedRate);
        const auto delivered = measureWithLibrary (decoded, decodedRate);
        EXPECT_LE (delivered.truePeakDbtp, -1.0);
        const auto json = juce::JSON::parse (dir.getChildFile ("r.json"));
        EXPECT_EQ ((bool) json["limiter"], c.limiter);
        EXPECT_TRUE (dir.getChildFile ("p.png").existsAsFile());
        if (c.limiter)
        {
            EXPECT_NEAR (delivered.integratedLufs, -16.0, 0.2);
            EXPECT_GT ((double) json["limiter_max_reduction_db"], 0.1);
            EXPECT_LT ((double) json["limiter_over_1db_share"], 0.05); // peaks, not the voice
            EXPECT_TRUE (r.out.contains ("reached")) << r.out;
            EXPECT_TRUE (r.out.contains ("limiter          took peaks down by up to")) << r.out;
        }
        else
        {
            EXPECT_LT (delivered.integratedLufs, -16.5);
            EXPECT_EQ (json["target_held_back_by"].toString(), "true-peak limit");
            EXPECT_TRUE (json["limiter_max_reduction_db"].isVoid());
            EXPECT_TRUE (r.out.contains ("LU short, held back by the true-peak limit")) << r.out;
            EXPECT_FALSE (r.out.contains ("limiter  ")) << r.out;
        }
    }
}

TEST_F (RenderTool, aVoiceUnderTheLimitLeavesTheLimiterIdle)
{
    // A quiet target under a generous limit: every sample is the chain's own times the one gain.
    const auto voice = voiceLike (61, rate, 4 * (int) rate, 0.5f);
    writeWav ("in.wav", stereo (voice, voice), rate, 32);
    auto chainOnly = neutral;
    chainOnly.addArray ({ path ("in.wav"), "-o", path ("chain.wav"), "--quiet" });
    ASSERT_EQ (run (chainOnly).exitCode, 0);
    auto targeted = neutral;
    targeted.addArray ({ path ("in.wav"), "-o", path ("out.wav"), "--target-lufs", "-30", "--true-peak-limit", "-1",
                         "--report", path ("r.json") });
    const auto r = run (targeted);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto json = juce::JSON::parse (dir.getChildFile ("r.json"));
    EXPECT_TRUE ((bool) json["limiter"]);
    EXPECT_EQ ((double) json["limiter_max_reduction_db"], 0.0);
    EXPECT_TRUE (r.out.contains ("idle")) << r.out;
    const auto gain = (float) std::pow (10.0, (double) json["target_gain_db"] / 20.0);
    const auto chain = read (dir.getChildFile ("chain.wav")), out = read (dir.getChildFile ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), chain.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (out.getSample (ch, i), chain.getSample (ch, i) * gain) << ch << " " << i;
}
