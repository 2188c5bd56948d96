// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FactoryPresets.h"
#include "core/StateCodec.h"
#include "support/StateBytes.h"
#include "tools/RenderToolFixture.h"

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Adds two helpers: one decodes and restores a written preset file into a processor, and one
// writes a short stereo test input named in.wav.
class RenderPresets : public RenderTool
{
protected:
    // Loads a written preset into a processor, as the plug-in would.
    void loadInto (HalvernOrliskAudioProcessor& processor, const char* name) const
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (dir.getChildFile (name).loadFileAsData (data)) << name;
        // The bytes must decode as a state before they are restored, so a file that restore might
        // take without complaint still fails here.
        ASSERT_TRUE (state::decode (data.getData(), (int) data.getSize()).has_value()) << name;
        restore (processor, data);
    }

    void writeVoice() const
    {
        const auto voice = voiceLike (5, 48000.0, 24000, 0.4f);
        writeWav ("in.wav", stereo (voice, voice), 48000.0, 32);
    }
};
} // namespace

TEST_F (RenderPresets, listPresetsPrintsEveryFactoryProgram)
{
    // Prints one line per factory program as index, tab, name, in index order; the exact
    // comparison allows no header and no extra trailing text.
    const auto r = run ({ "--list-presets" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    juce::String expected;
    for (int i = 0; i < numFactoryPresets; ++i)
        expected << i << "\t" << factoryPresetName (i) << "\n";
    EXPECT_EQ (r.out, expected);
}

TEST_F (RenderPresets, theStartingStateIsTheFirstFactoryProgram)
{
    // With no input, no preset and no settings, --write-preset saves the tool's starting state
    // without rendering anything.
    const auto r = run ({ "--write-preset", path ("start.orliskpreset"), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    // Byte for byte what a new plug-in instance saves.
    HalvernOrliskAudioProcessor fresh;
    juce::MemoryBlock expected, written;
    // A newly constructed processor's saved state is the reference, so the file must match it in
    // every byte, not just in parameter values.
    fresh.getStateInformation (expected);
    ASSERT_TRUE (dir.getChildFile ("start.orliskpreset").loadFileAsData (written));
    EXPECT_EQ (written, expected);
}

// The order on the command line does not matter: the preset is applied first, the --set values
// follow in the order given, and --oversampling comes last. In the fourth case, compress=70 and
// then compress=20 leave 20, and --oversampling 4, given before --preset 1, still gives quality 1.
// In the third case, compress=12 is given before --preset 2 and still overrides that program's own
// value.
TEST_F (RenderPresets, presetThenSetsThenOversamplingWhateverTheirOrder)
{
    const struct
    {
        juce::StringArray args;
        int program;
        float compress, lowCutMode;
        int quality;
    } cases[] = {
        { { "--preset", "4" }, 4, 90.9f, 0, 0 },
        { { "--preset", "MINIKO 1 - YOUNG STAR", "--oversampling", "4" }, 3, 90.9f, 2, 1 },
        { { "--set", "compress=12", "--preset", "2", "--set", "lowCutMode=0" }, 2, 12.0f, 0, 0 },
        { { "--oversampling", "4", "--set", "compress=70", "--set", "compress=20", "--preset", "1" }, 1, 20.0f, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.addArray ({ "--write-preset", path ("p.orliskpreset") });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("p.orliskpreset")) << r.out;

        HalvernOrliskAudioProcessor processor;
        // Starting on program 6, which no case expects, shows that the program number comes from
        // the file and not from a default.
        processor.setCurrentProgram (6);
        loadInto (processor, "p.orliskpreset");
        EXPECT_EQ (processor.getCurrentProgram(), c.program);
        EXPECT_NEAR (valueOf (processor, "compress"), c.compress, 1.0e-4f);
        EXPECT_EQ (valueOf (processor, "lowCutMode"), c.lowCutMode);
        EXPECT_EQ (processor.getOversamplingQuality(), c.quality);
        // No case sets room, so its value must be the chosen program's factory value; this shows
        // the preset was applied beneath the --set values.
        EXPECT_NEAR (valueOf (processor, "room"), factoryPresets[(size_t) c.program].value (Param::room), 1.0e-4f);
    }
}

TEST_F (RenderPresets, aPresetFileRendersLikeTheSettingsItWasWrittenFrom)
{
    writeVoice();
    // Program 5 with two parameter changes and a quality change: the saved file must carry all
    // three kinds of setting.
    const juce::StringArray settings { "--preset", "5", "--set", "room=20", "--set", "gate=30", "--oversampling", "4" };

    auto direct = settings;
    direct.addArray (
        { path ("in.wav"), "-o", path ("direct.wav"), "--write-preset", path ("saved.orliskpreset"), "--quiet" });
    auto r = run (direct);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    // The file's quality comes along unless --oversampling says otherwise.
    r = run ({ path ("in.wav"), "-o", path ("again.wav"), "--preset", path ("saved.orliskpreset"), "--report",
               path ("again.json") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // The report shows the oversampling factor, here 4, which came from the preset file with no
    // --oversampling on the command line.
    EXPECT_EQ ((int) juce::JSON::parse (dir.getChildFile ("again.json"))["oversampling"], 4);
    r = run ({ path ("in.wav"), "-o", path ("two.wav"), "--preset", path ("saved.orliskpreset"), "--oversampling", "2",
               "--report", path ("two.json") });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // An explicit --oversampling 2 overrides the quality stored in the file.
    EXPECT_EQ ((int) juce::JSON::parse (dir.getChildFile ("two.json"))["oversampling"], 2);

    // two.wav is not compared, because its oversampling differs from direct.wav.
    const auto a = read (dir.getChildFile ("direct.wav")), b = read (dir.getChildFile ("again.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // The magnitude check on channel 0 rules out the case where both renders are silent and so
    // trivially equal.
    EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST_F (RenderPresets, badPresetsAreOneLineErrorsAndLeaveNothingBehind)
{
    writeVoice();
    // A file that exists but does not decode is refused with exit code 2, and the error names the
    // file.
    dir.getChildFile ("garbage.orliskpreset").replaceWithText ("<HalvernOrliskState/>"); // no binary wrapper
    const auto in = path ("in.wav"), out = path ("out.wav"), preset = path ("new.orliskpreset");

    // The program-number cases show that 7 is refused and so is -1, and that a program name only
    // matches in its exact case. The last case shows that a bad --set after a valid preset still
    // leaves no preset file behind.
    const FailureCase cases[] = {
        { "program past the last", { in, "-o", out, "--preset", "7" }, 2, "7" },
        { "negative program", { "--preset", "-1", "--write-preset", preset }, 2, "-1" },
        { "name in the wrong case", { in, "-o", out, "--preset", "kavo fm 96.8 - male brandvoice" }, 1, "kavo" },
        { "file that is not a state", { in, "-o", out, "--preset", path ("garbage.orliskpreset") }, 2, "garbage" },
        { "preset without a value", { in, "-o", out, "--preset" }, 2, "--preset" },
        { "write-preset without a file", { "--write-preset" }, 2, "--write-preset" },
        { "preset over the input", { in, "-o", out, "--write-preset", in }, 2, "input" },
        { "preset into a missing folder", { "--write-preset", path ("no/such/p.orliskpreset") }, 1, "folder" },
        { "report without a render", { "--write-preset", preset, "--report", path ("r.json") }, 2, "--report" },
        { "a bad value after the preset",
          { in, "-o", out, "--preset", "2", "--set", "gate=101", "--write-preset", preset },
          2,
          "gate" },
    };

    // The snapshot is taken after in.wav and garbage.orliskpreset are written, so only files
    // created by the failing runs would count as left behind.
    expectCleanFailures (cases);
}

// A state printed as port values brings back exactly that state when the values are set again,
// whatever the program, preset file or settings it came from; the other formats carry the same
// values in the hosts' own syntax.
TEST_F (RenderPresets, printControlsGivesBackTheSameState)
{
    // This preset is program 4 with room changed, so the third source below starts from a file
    // rather than from a factory program.
    ASSERT_EQ (run ({ "--preset", "4", "--set", "room=12.3", "--write-preset", path ("mine.orliskpreset"), "--quiet" }).exitCode, 0);
    const juce::StringArray sources[] {
        { "--preset", "0" },
        { "--preset", "3", "--set", "ceiling=-6", "--oversampling", "4" },
        { "--preset", path ("mine.orliskpreset"), "--set", "bypass=1", "--set", "colorType=8" },
    };
    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.joinIntoString (" "));
        auto args = source;
        // The lines format prints one "id value" pair per line, which the loop below turns back
        // into command-line options.
        args.addArray ({ "--print-controls", "lines" });
        const auto lines = run (args);
        ASSERT_EQ (lines.exitCode, 0) << lines.err;

        auto expected = source;
        expected.addArray ({ "--write-preset", path ("expected.orliskpreset"), "--quiet" });
        ASSERT_EQ (run (expected).exitCode, 0);
        // Only the printed values are used here, with no --preset, so the rebuilt state depends on
        // nothing but the printout.
        juce::StringArray again { "--write-preset", path ("again.orliskpreset"), "--quiet" };
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (lines.out.trim()))
        {
            const auto id = line.upToFirstOccurrenceOf (" ", false, false), value = line.fromFirstOccurrenceOf (" ", false, false);
            // The oversampling line becomes --oversampling, and every other line becomes --set
            // id=value.
            again.addArray (id == "oversampling" ? juce::StringArray { "--oversampling", value } : juce::StringArray { "--set", id + "=" + value });
            ++count;
        }
        // One line per parameter plus one for oversampling: a missing or repeated parameter
        // changes this count.
        EXPECT_EQ (count, numParameters + 1);
        ASSERT_EQ (run (again).exitCode, 0);
        HalvernOrliskAudioProcessor a, b;
        loadInto (a, "expected.orliskpreset");
        loadInto (b, "again.orliskpreset");
        // The comparison covers every parameter value together with the oversampling quality,
        // which is passed in alongside the processor.
        EXPECT_EQ (state::parameterSignature (a, a.getOversamplingQuality()), state::parameterSignature (b, b.getOversamplingQuality()));

        // Positional hosts take the mono plug-in's inputs in port order: the oversampling, then
        // every parameter in parameter order.
        {
            auto printed = source;
            printed.addArray ({ "--print-controls", "positional" });
            const auto r = run (printed);
            ASSERT_EQ (r.exitCode, 0) << r.err;
            juce::StringArray expectedValues;
            // Oversampling goes first and the remaining values keep their line order, so this also
            // checks that the lines format lists parameters in parameter order.
            for (const auto& line : juce::StringArray::fromLines (lines.out.trim()))
            {
                const auto value = line.fromFirstOccurrenceOf (" ", false, false);
                if (line.startsWith ("oversampling "))
                    expectedValues.insert (0, value);
                else
                    expectedValues.add (value);
            }
            // The positional output is a single line of space-separated values in exactly that
            // order.
            EXPECT_EQ (juce::StringArray::fromTokens (r.out.trim(), " ", ""), expectedValues) << r.out;
        }
        // These three formats are spot-checked per value. PipeWire needs a quoted "id" = value for
        // every parameter except bypass. Liquidsoap needs a lower-cased id= only for values
        // without a decimal point. GStreamer needs id=value followed by a space only for values
        // with a decimal point.
        for (const char* format : { "pipewire", "liquidsoap", "gstreamer" })
        {
            auto printed = source;
            printed.addArray ({ "--print-controls", format });
            const auto r = run (printed);
            ASSERT_EQ (r.exitCode, 0) << r.err;
            for (const auto& line : juce::StringArray::fromLines (lines.out.trim()))
            {
                const auto id = line.upToFirstOccurrenceOf (" ", false, false), value = line.fromFirstOccurrenceOf (" ", false, false);
                if (juce::String (format) == "pipewire" && id != "bypass")
                    EXPECT_TRUE (r.out.contains ("\"" + id + "\" = " + value)) << id << " in " << r.out;
                if (juce::String (format) == "liquidsoap" && ! value.contains ("."))
                    EXPECT_TRUE (r.out.contains (id.toLowerCase() + "=")) << id << " in " << r.out;
                if (juce::String (format) == "gstreamer" && value.contains ("."))
                    EXPECT_TRUE (r.out.contains (id + "=" + value + " ")) << id << " in " << r.out;
            }
        }
    }
    // An unknown format is a usage error with exit code 2, and the message lists the five accepted
    // formats.
    const auto bad = run ({ "--print-controls", "xml" });
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_TRUE (bad.err.contains ("lines, pipewire, liquidsoap, gstreamer or positional")) << bad.err;
    // Printing controls while also giving an input file is refused with exit code 2.
    EXPECT_EQ (run ({ path ("in.wav"), "--print-controls", "lines" }).exitCode, 2);
}
