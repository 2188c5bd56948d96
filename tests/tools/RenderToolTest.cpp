// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"
#include "core/Parameters.h"
#include "tools/RenderToolFixture.h"

using namespace orlisk::test;

// Each run bypasses the processor and requires every output sample to equal its input sample
// exactly. The 30011-sample length is a whole number of blocks only for block size 1. With 100,
// 512 and 4096 the last block is partial, so trailing-block handling is covered.
TEST_F (RenderTool, bypassedRenderGivesBackTheInputSampleForSample)
{
    // Every block size, mono and stereo: latency removed, length and channels kept.
    for (const int channels : { 1, 2 })
        for (const char* block : { "1", "100", "512", "4096" })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, block " + block);
            // Each channel is filled by bursts with a different first argument (1 for the left, 2
            // for the right) at 0.7 amplitude.
            juce::AudioBuffer<float> input (channels, 30011);
            for (int ch = 0; ch < channels; ++ch)
                input.copyFrom (ch, 0, bursts ((unsigned) ch + 1, 48000.0, 30011, 0.7f).data(), 30011);
            // The exact equality checked at the end needs the round trip through this 32-bit file
            // and back through read to lose nothing.
            writeWav ("in.wav", input, 48000.0, 32);

            // --quiet must leave standard output empty, as checked next. The error text is
            // streamed on failure so a crash shows why.
            const auto r = run ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "bypass=1", "--block", block, "--quiet" });
            ASSERT_EQ (r.exitCode, 0) << r.err;
            EXPECT_TRUE (r.out.isEmpty());
            // Reading back the exact input length and channel count shows that the latency was
            // trimmed without the output growing or shrinking.
            const auto output = read (dir.getChildFile ("out.wav"));
            ASSERT_EQ (output.getNumChannels(), channels);
            ASSERT_EQ (output.getNumSamples(), 30011);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 30011; ++i)
                    ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << i;
        }
}

// The same one-second voice goes to both channels. At each oversampling factor the output must
// keep 44100 Hz and 44100 samples, show no lag against the input, and have an RMS within 1% of the
// input's.
TEST_F (RenderTool, processedOutputLinesUpWithTheInput)
{
    for (const char* factor : { "2", "4" })
    {
        const auto voice = voiceLike (3, 44100.0, 44100, 0.5f);
        writeWav ("in.wav", stereo (voice, voice), 44100.0, 32);
        // neutral is copied fresh on each pass, so the options from the previous factor are not
        // carried over.
        auto args = neutral;
        args.addArray ({ path ("in.wav"), "-o", path ("out.flac"), "--oversampling", factor, "--quiet" });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        double rate = 0;
        // read also reports the file's sample rate through the pointer. This shows the
        // oversampling factor does not leak into the written rate.
        const auto output = read (dir.getChildFile ("out.flac"), &rate);
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (output.getNumSamples(), 44100);
        // Only the left channel is compared, because both channels were given the same voice.
        const std::vector<float> left (output.getReadPointer (0), output.getReadPointer (0) + 44100);
        const std::vector<float> shiftedInput (voice.begin(), voice.end());
        // The third argument, 50, is passed as lagByCrossCorrelation's limit. A result of 0 means
        // the latency compensation matches at both factors.
        EXPECT_EQ (lagByCrossCorrelation (shiftedInput, left, 50), 0) << "x" << factor;
        EXPECT_NEAR (rms (left.data(), 44100), rms (voice.data(), 44100), 0.01 * rms (voice.data(), 44100));
    }
}

// A 0.5-amplitude 1 kHz sine with inputGain=-12 should peak at 20·log10(0.5) − 12 ≈ −6.02 − 12 =
// −18.02 dBFS. The check allows 0.1 dB either way.
TEST_F (RenderTool, setChangesTheNamedParameterInItsOwnUnits)
{
    const auto tone = sine (1000.0, 48000.0, 48000, 0.5f);
    writeWav ("in.wav", stereo (tone, tone), 48000.0, 32);
    auto args = neutral;
    // Without --quiet the summary goes to standard output, and the row checks below read it from
    // there.
    args.addArray ({ path ("in.wav"), "-o", path ("out.wav"), "--set", "inputGain=-12", "--report", path ("report.json") });
    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto output = read (dir.getChildFile ("out.wav"));
    // The peak is measured from sample 24000 to 47999, skipping the first half second.
    const float outDb = juce::Decibels::gainToDecibels (peak (output.getReadPointer (0, 24000), 24000));
    EXPECT_NEAR (outDb, juce::Decibels::gainToDecibels (0.5f) - 12.0f, 0.1f);

    for (const char* row : { "duration", "sample rate", "channels", "latency", "oversampling", "cpu", "realtime",
                             "input peak", "output peak" })
        EXPECT_TRUE (r.out.contains (row)) << row;

    // The JSON report must carry every key. 48000 samples at 48 kHz give a duration_s of exactly
    // 1.0.
    const auto json = juce::JSON::parse (dir.getChildFile ("report.json"));
    for (const char* key : { "duration_s", "sample_rate", "channels", "latency_samples", "oversampling", "block", "cpu_s",
                             "realtime_factor", "input_peak_dbfs", "output_peak_dbfs" })
        EXPECT_TRUE (json.hasProperty (key)) << key;
    EXPECT_DOUBLE_EQ ((double) json["duration_s"], 1.0);
    EXPECT_EQ ((int) json["sample_rate"], 48000);
    EXPECT_EQ ((int) json["channels"], 2);
    // This command line has no --oversampling or --block of its own, so 2 and 512 come from
    // neutral or from the tool's defaults.
    EXPECT_EQ ((int) json["oversampling"], 2);
    EXPECT_EQ ((int) json["block"], 512);
    // The report's own peaks must show the same 12 dB drop as the audio.
    EXPECT_NEAR ((double) json["output_peak_dbfs"], (double) json["input_peak_dbfs"] - 12.0, 0.1);
}

// Each FailureCase holds a name, the arguments, the expected exit code and a text the error must
// contain. Exit code 1 covers files that cannot be read or written, and 2 covers command-line
// mistakes.
TEST_F (RenderTool, everyErrorIsOneLineAndLeavesNothingBehind)
{
    writeWav ("in.wav", stereo (sine (200.0, 48000.0, 4800, 0.5f), sine (200.0, 48000.0, 4800, 0.5f)));
    // A silent three-channel buffer checks that more than two channels is refused.
    writeWav ("surround.wav", [] {
        juce::AudioBuffer<float> b (3, 480);
        b.clear();
        return b;
    }());
    // A .wav name with text inside checks that the extension alone does not let a file through.
    dir.getChildFile ("text.wav").replaceWithText ("not audio at all");
    const auto in = path ("in.wav"), out = path ("out.wav");

    // ceiling=0 is refused just like −7, so zero is outside the ceiling's range. colorType=9,
    // lowCutMode=1.5 and bypass=2 show that choices and switches take only whole values within
    // their items.
    const FailureCase cases[] = {
        { "missing input", { path ("nope.wav"), "-o", out }, 1, "nope.wav" },
        { "not audio", { path ("text.wav"), "-o", out }, 1, "text.wav" },
        { "three channels", { path ("surround.wav"), "-o", out }, 1, "3 channels" },
        { "no output", { in }, 2, "-o" },
        { "no input", { "-o", out }, 2, "input" },
        { "unknown option", { in, "-o", out, "--loud" }, 2, "--loud" },
        { "unknown parameter", { in, "-o", out, "--set", "loudness=3" }, 2, "loudness" },
        { "value above range", { in, "-o", out, "--set", "inputGain=18.5" }, 2, "inputGain" },
        { "value below range", { in, "-o", out, "--set", "ceiling=-7" }, 2, "ceiling" },
        { "ceiling at zero", { in, "-o", out, "--set", "ceiling=0" }, 2, "ceiling" },
        { "choice past its items", { in, "-o", out, "--set", "colorType=9" }, 2, "colorType" },
        { "fractional choice", { in, "-o", out, "--set", "lowCutMode=1.5" }, 2, "lowCutMode" },
        { "switch at 2", { in, "-o", out, "--set", "bypass=2" }, 2, "bypass" },
        { "not a number", { in, "-o", out, "--set", "compress=lots" }, 2, "compress" },
        { "set without value", { in, "-o", out, "--set", "compress=" }, 2, "--set" },
        { "oversampling 3", { in, "-o", out, "--oversampling", "3" }, 2, "--oversampling" },
        { "block 0", { in, "-o", out, "--block", "0" }, 2, "--block" },
        { "block text", { in, "-o", out, "--block", "big" }, 2, "--block" },
        { "an output format it does not write", { in, "-o", path ("out.aac") }, 2, ".wav, .flac, .mp3" },
        { "output is input", { in, "-o", in }, 2, "input" },
        { "output folder missing", { in, "-o", path ("no/such/out.wav") }, 1, "folder" },
    };

    // The input's contents are saved so they can be compared after all the failures, including
    // "output is input", where writing would have replaced it.
    const auto inputBytes = dir.getChildFile ("in.wav").loadFileAsString();
    expectCleanFailures (cases);
    EXPECT_EQ (dir.getChildFile ("in.wav").loadFileAsString(), inputBytes);
}

// The loop runs twice: once with no earlier preset, report or picture, and once with each
// pre-filled. Either way a failed output must add no files and change none of the earlier
// contents.
TEST_F (RenderTool, anOutputThatCannotBePutInPlaceLeavesThePresetReportAndPictureAsTheyWere)
{
    // A folder where the output goes (the command line would take it for a batch's, hence a call):
    // everything else is written before the output fails.
    writeWav ("in.wav", stereo (sine (200.0, 48000.0, 4800, 0.5f), sine (200.0, 48000.0, 4800, 0.5f)));
    // The child file "kept" makes out.wav a non-empty folder, which a written audio file cannot
    // replace.
    ASSERT_TRUE (dir.getChildFile ("out.wav").getChildFile ("kept").create());
    orlisk::render::RenderOptions options;
    options.input = dir.getChildFile ("in.wav");
    options.output = dir.getChildFile ("out.wav");
    options.writePreset = dir.getChildFile ("p.orliskpreset");
    options.report = dir.getChildFile ("r.json");
    options.picture = dir.getChildFile ("p.png");

    for (const bool earlier : { false, true })
    {
        SCOPED_TRACE (earlier ? "earlier files" : "no earlier files");
        for (const auto& file : { options.writePreset, options.report, options.picture })
            if (earlier)
                ASSERT_TRUE (file.replaceWithText ("earlier " + file.getFileName()));
        // The listing is taken after the pre-filling, so the earlier files are part of what must
        // stay.
        const auto before = filesInDir();

        const auto result = orlisk::render::render (options);
        EXPECT_EQ (result.exitCode, orlisk::render::exitFileError) << result.error;
        EXPECT_EQ (result.error, "cannot write '" + options.output.getFullPathName() + "'");
        EXPECT_EQ (filesInDir(), before);
        for (const auto& file : { options.writePreset, options.report, options.picture })
            if (earlier)
                EXPECT_EQ (file.loadFileAsString(), "earlier " + file.getFileName());
    }
}

// The help text must name every option and also contain "exit codes" and "Examples" sections.
TEST_F (RenderTool, helpDocumentsEveryOption)
{
    const auto r = run ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    for (const char* option : { "-o", "--set", "--oversampling", "--block", "--report", "--quiet", "--preset",
                                "--list-presets", "--list-parameters", "--write-preset", "--target-lufs",
                                "--true-peak-limit", "--no-limiter", "--picture", "--jobs", "--format", "--bits", "--no-dither",
                                "--bitrate", "--rate", "--tag", "--version", "exit codes", "Examples" })
        EXPECT_TRUE (r.out.contains (option)) << option;
}

// The packaged manual page and the other ORLISK programs go by "NAME VERSION" on one line.
TEST_F (RenderTool, versionIsTheNameAndTheBuildsVersion)
{
    const auto r = run ({ "--version" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.out, juce::String ("orlisk-render ") + JucePlugin_VersionString + "\n");
    EXPECT_TRUE (r.err.isEmpty()) << r.err;
}

// --list-parameters is what a user (and the bash completion) reads to write --set: one line a
// parameter, in order, whose listed bounds --set takes and whose values just outside it refuses.
TEST_F (RenderTool, listParametersGivesTheRangesThatSetTakes)
{
    const auto list = run ({ "--list-parameters" });
    ASSERT_EQ (list.exitCode, 0) << list.err;
    const auto lines = juce::StringArray::fromLines (list.out.trimEnd());
    // One line for each parameter, in parameterTable order, is checked line by line against the
    // table below.
    ASSERT_EQ (lines.size(), orlisk::numParameters) << list.out;

    juce::StringArray lowest, highest;
    for (int i = 0; i < lines.size(); ++i)
    {
        // Each line splits on tabs into three fields. The first is the id and the third is the
        // value text; the second is not checked.
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        ASSERT_EQ (fields.size(), 3) << lines[i];
        const auto& info = orlisk::parameterTable[(size_t) i];
        ASSERT_EQ (fields[0], juce::String (info.id.data(), info.id.size()));
        ASSERT_TRUE (fields[2].contains (" (default ")) << lines[i];

        // "-18 to 18 dB", "0 or 1", or "0 Off, 1 60 Hz, 2 90 Hz": the first and last number given.
        const auto values = fields[2].upToFirstOccurrenceOf (" (default ", false, false);
        const auto low = values.upToFirstOccurrenceOf (" ", false, false);
        // Worked cases: "-18 to 18 dB (default 0)" gives low −18 and high 18. "0 or 1" gives 0 and
        // 1. "0 Off, 1 60 Hz, 2 90 Hz" gives low 0 and, from the last ", " part "2 90 Hz", high 2.
        const auto high = values.contains (" to ") ? values.fromFirstOccurrenceOf (" to ", false, false).upToFirstOccurrenceOf (" ", false, false)
                          : values.contains (" or ")
                              ? values.fromLastOccurrenceOf (" or ", false, false)
                              : values.fromLastOccurrenceOf (", ", false, false).upToFirstOccurrenceOf (" ", false, false);
        // Every parameter's low bound is gathered into one command and every high bound into
        // another. Both commands must succeed together at the end.
        lowest.addArray ({ "--set", fields[0] + "=" + low });
        highest.addArray ({ "--set", fields[0] + "=" + high });

        // A float range listed as −18 to 18 is probed at −18.01 and 18.01, while choices and
        // switches are probed one whole step beyond their bounds. Each probe must exit with 2.
        const auto step = info.kind == orlisk::ParamKind::floating ? 0.01 : 1.0;
        for (const auto outside : { low.getDoubleValue() - step, high.getDoubleValue() + step })
        {
            // --write-preset with no input needs no audio, as the edge runs below show by exiting
            // 0 the same way.
            const auto r = run ({ "--set", fields[0] + "=" + juce::String (outside), "--write-preset", path ("x.orliskpreset") });
            EXPECT_EQ (r.exitCode, 2) << lines[i] << ": " << outside << " taken";
        }
    }
    for (auto args : { lowest, highest })
    {
        args.addArray ({ "--write-preset", path ("edge.orliskpreset") });
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.err;
    }
}
