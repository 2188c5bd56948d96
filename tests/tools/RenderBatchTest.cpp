// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/RenderBatchFixture.h"

#include <cmath>

using namespace orlisk::test;

// Five entries share one folder: three readable voices in two formats and two rates, a WAV name
// over plain text, and a .txt file. The batch is expected to finish the good ones, exit 1 and name
// the unreadable one.
TEST_F (RenderBatch, oneUnreadableFileIsReportedAndTheOthersFinish)
{
    const auto in = folder ("in");
    writeVoice (in.getChildFile ("a.wav"), 1, 2);
    writeVoice (in.getChildFile ("b.flac"), 2, 1, 44100.0);
    in.getChildFile ("bad.wav").replaceWithText ("not audio at all");
    writeVoice (in.getChildFile ("c.wav"), 3, 2);
    in.getChildFile ("notes.txt").replaceWithText ("not an input");

    // The same options go to the single-file runs below, so each batch output can be compared byte
    // for byte with a lone render made under identical settings.
    const juce::StringArray options { "--target-lufs", "-20", "--set", "compress=70" };
    auto args = options;
    args.addArray ({ in.getFullPathName(), "-o", path ("out"), "--jobs", "2", "--report", path ("batch.json") });
    const auto r = run (args);
    EXPECT_EQ (r.exitCode, 1) << r.err;

    // namesIn sorts by name, so the list is alphabetical; bad.wav leaves no output, and notes.txt
    // is not taken as an input at all.
    EXPECT_EQ (namesIn (dir.getChildFile ("out")), juce::StringArray ({ "a.wav", "b.flac", "c.wav" }));
    EXPECT_TRUE (r.err.contains ("orlisk-render: bad.wav: cannot read")) << r.err;
    // The first and last positions agree only if the bad file's name appears once in stderr, so it
    // is reported a single time even with two jobs.
    EXPECT_EQ (r.err.indexOf ("orlisk-render: bad.wav"), r.err.lastIndexOf ("orlisk-render: bad.wav"));

    // Each result is what a run of that file alone makes.
    for (const char* name : { "a.wav", "b.flac", "c.wav" })
    {
        SCOPED_TRACE (name);
        auto single = options;
        // The lone output keeps the input's extension: for "b.flac" the -o path is path ("alone")
        // plus ".flac", so it is written in the same format as the batch copy.
        single.addArray ({ in.getChildFile (name).getFullPathName(), "-o",
                           path ("alone") + juce::String (".") + juce::String (name).fromLastOccurrenceOf (".", false, false),
                           "--quiet" });
        ASSERT_EQ (run (single).exitCode, 0);
        // With its second argument true, fromLastOccurrenceOf keeps the dot and yields ".flac".
        // This rebuilds the same "alone.flac" that -o named above.
        const auto alone = dir.getChildFile ("alone" + juce::String (name).fromLastOccurrenceOf (".", true, false));
        EXPECT_EQ (bytesOf (dir.getChildFile ("out").getChildFile (name)), bytesOf (alone));
        // Removed so that the next name's run does not meet a leftover file.
        alone.deleteFile();
        // rowOf matches the name followed by a space, so the row for "a.wav" cannot be taken from
        // the row for "bad.wav".
        const auto row = rowOf (r.out, name);
        EXPECT_TRUE (row.contains (" ok ") && row.contains ("-20.0")) << row;
    }
    // The unreadable file still gets a row, marked FAILED; notes.txt gets none because it was
    // never an input.
    EXPECT_TRUE (rowOf (r.out, "bad.wav").contains ("FAILED")) << r.out;
    EXPECT_TRUE (rowOf (r.out, "notes.txt").isEmpty());

    const auto json = juce::JSON::parse (dir.getChildFile ("batch.json"));
    EXPECT_EQ ((int) json["exit_code"], 1);
    const auto* files = json["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 4);
    // The report keeps name order rather than finishing order, so bad.wav comes third, between
    // b.flac and c.wav.
    const char* order[] = { "a.wav", "b.flac", "bad.wav", "c.wav" };
    for (int i = 0; i < 4; ++i)
    {
        const auto& entry = files->getReference (i);
        EXPECT_TRUE (entry["input"].toString().endsWith (order[i])) << i;
        // Index 2 is bad.wav in the order above.
        const bool bad = i == 2;
        EXPECT_EQ ((int) entry["exit_code"], bad ? 1 : 0) << i;
        // A failed entry has an error and no output; each good entry has the reverse and reads the
        // -20 target within 0.1 LU.
        EXPECT_EQ (entry["output"].isVoid(), bad) << i;
        EXPECT_EQ (entry["error"].isVoid(), ! bad) << i;
        if (! bad)
            EXPECT_NEAR ((double) entry["output_integrated_lufs"], -20.0, 0.1) << i;
    }
}

// Four takes alternate mono and stereo. They are rendered with one job and then with three, and
// the outputs and pictures must be identical.
TEST_F (RenderBatch, jobsGiveTheSameBytesAsOneJob)
{
    const auto in = folder ("in");
    for (unsigned i = 0; i < 4; ++i)
        writeVoice (in.getChildFile ("take" + juce::String (i) + ".wav"), i + 10, 1 + (int) (i % 2));

    for (const char* jobs : { "1", "3" })
    {
        const auto r = run ({ in.getFullPathName(), "-o", path (jobs), "--jobs", jobs, "--target-lufs", "-18",
                              "--picture", path (jobs) + juce::String ("/pictures"), "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << r.err;
    }
    for (unsigned i = 0; i < 4; ++i)
    {
        const auto name = "take" + juce::String (i);
        SCOPED_TRACE (name);
        const auto one = bytesOf (dir.getChildFile ("1/" + name + ".wav"));
        // The size floor keeps two equally empty or truncated files from passing as equal.
        EXPECT_GT (one.getSize(), 48000u * 2u);
        EXPECT_EQ (one, bytesOf (dir.getChildFile ("3/" + name + ".wav")));
        EXPECT_EQ (bytesOf (dir.getChildFile ("1/pictures/" + name + ".png")),
                   bytesOf (dir.getChildFile ("3/pictures/" + name + ".png")));
    }
}

// Exit 3 comes from true-peak overs alone. Once an unreadable file joins, the batch exits 1, so a
// read failure outranks a true-peak failure, and the hot files are still written in both runs.
TEST_F (RenderBatch, theExitCodeIsTheWorstFilesWithTheTruePeakFailureLast)
{
    // Bypassed sines whose true peaks (-6 dBTP) lie over the limit: written, but failed.
    const auto in = folder ("in");
    // A quarter-rate sine a quarter turn off the grid has every sample at 0.707 × 0.5, about -9
    // dBFS, while its true peak is 0.5, or -6 dBTP. That is about 2 dB over the -8 limit.
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f
               * (float) std::sin (juce::MathConstants<double>::halfPi * (double) i
                                   + juce::MathConstants<double>::pi / 4.0);
    writeWav ("in/hot1.wav", stereo (x, x), 48000.0, 32);
    writeWav ("in/hot2.wav", stereo (x, x), 48000.0, 32);

    auto r = run ({ in.getFullPathName(), "-o", path ("out"), "--set", "bypass=1", "--true-peak-limit", "-8" });
    EXPECT_EQ (r.exitCode, 3) << r.err;
    EXPECT_EQ (namesIn (dir.getChildFile ("out")), juce::StringArray ({ "hot1.wav", "hot2.wav" }));
    EXPECT_TRUE (rowOf (r.out, "hot1.wav").contains ("OVER TP")) << r.out;
    EXPECT_TRUE (rowOf (r.out, "hot2.wav").contains ("over the limit by")) << r.out;

    // The text opens with FLAC's stream marker, so the file is taken as FLAC but cannot be
    // decoded.
    in.getChildFile ("broken.flac").replaceWithText ("fLaC but not really");
    r = run ({ in.getFullPathName(), "-o", path ("out2"), "--set", "bypass=1", "--true-peak-limit", "-8" });
    EXPECT_EQ (r.exitCode, 1) << r.err;
    EXPECT_EQ (namesIn (dir.getChildFile ("out2")), juce::StringArray ({ "hot1.wav", "hot2.wav" }));
}

TEST_F (RenderBatch, aBatchThatCannotStartSaysWhyInOneLineAndMakesNothing)
{
    const auto in = folder ("in");
    writeVoice (in.getChildFile ("a.wav"), 1, 2);
    writeVoice (in.getChildFile ("b.wav"), 2, 2);
    const auto other = folder ("other");
    writeVoice (other.getChildFile ("a.wav"), 3, 2);
    folder ("empty");
    const auto a = in.getChildFile ("a.wav").getFullPathName(), b = in.getChildFile ("b.wav").getFullPathName();

    // Each case gives a label, the arguments, the expected exit code and a word the message must
    // contain. Argument errors give 2, while an empty input folder or an unmakeable output folder
    // gives 1. Here in/a.aiff is never created, yet the expected word is a.wav, so the name clash
    // is reported before the absent file is.
    const FailureCase cases[] = {
        { "a file as the folder", { a, b, "-o", path ("x.wav") }, 2, "folder" },
        { "two inputs of one name",
          { a, other.getChildFile ("a.wav").getFullPathName(), "-o", path ("out") },
          2,
          "a.wav" },
        { "aiff and wav of one name", { a, path ("in/a.aiff"), "-o", path ("out") }, 2, "a.wav" },
        { "no jobs", { a, b, "-o", path ("out"), "--jobs", "0" }, 2, "--jobs" },
        { "jobs not a number", { a, b, "-o", path ("out"), "--jobs", "many" }, 2, "--jobs" },
        { "a picture file for a batch", { a, b, "-o", path ("out"), "--picture", path ("p.png") }, 2, "--picture" },
        { "a bad value, said once", { a, b, "-o", path ("out"), "--set", "gate=101" }, 2, "gate" },
        { "a folder without audio", { path ("empty"), "-o", path ("out") }, 1, "no WAV" },
        { "an output folder in a missing folder", { a, b, "-o", path ("no/such/out") }, 1, "out" },
        { "a target out of range", { a, b, "-o", path ("out"), "--target-lufs", "-80" }, 2, "--target-lufs" },
        { "a limit that is not a number",
          { a, b, "-o", path ("out"), "--true-peak-limit", "low" },
          2,
          "--true-peak-limit" },
    };

    expectCleanFailures (cases);
}
