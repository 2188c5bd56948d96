// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/RenderBatchFixture.h"

using namespace orlisk::test;

namespace
{
// Each test starts with six inputs in "in" and a manifest listing them. The shard helper renders
// one slice of that manifest with the same target and output folder each time, so the shards'
// outputs can be compared with a local batch.
class RenderShards : public RenderBatch
{
protected:
    // Six inputs with names a shell would trip on, one of them not audio, listed in a manifest by
    // full path, by a path relative to the manifest, and with a CR LF line end.
    juce::StringArray names { "take one.wav", "it's.flac", "-dash.wav", "bad.wav", "say \"hi\".wav", "$(x);y.wav" };
    juce::File manifest;
    juce::StringArray inputs;

    // Five inputs are written as audio and bad.wav as plain text. The third argument to writeVoice
    // alternates between 1 and 2, so neighbouring files differ in that setting.
    void SetUp() override
    {
        RenderBatch::SetUp();
        const auto in = folder ("in");
        for (int i = 0; i < names.size(); ++i)
        {
            const auto file = in.getChildFile (names[i]);
            if (names[i] == "bad.wav")
                file.replaceWithText ("not audio at all");
            else
                writeVoice (file, 20u + (unsigned) i, 1 + i % 2);
            // Full paths are kept in name order, so inputs[i] and names[i] always refer to the
            // same file.
            inputs.add (file.getFullPathName());
        }
        manifest = in.getChildFile ("list.txt");
        // The manifest has six entries: input 0 by full path, a blank line, input 1 by a name
        // relative to the manifest ending in CR LF, then inputs 2 to 5 by full path. The blank
        // line does not count, since the shards report 6 files.
        manifest.replaceWithText (inputs[0] + "\n\n" + names[1] + "\r\n" + inputs.joinIntoString ("\n", 2) + "\n");
    }

    RunResult shard (int index, int count, const juce::String& report) const
    {
        // A single job per shard keeps each run to one file at a time; the local batch below uses
        // two.
        return run ({ "--manifest", manifest.getFullPathName(), "--shard",
                      juce::String (index) + "/" + juce::String (count), "-o", path ("sharded"), "--target-lufs", "-20",
                      "--jobs", "1", "--report", report });
    }

    // The summary table: every line from its head on, as a batch and a merge both print it.
    static juce::String table (const juce::String& out) { return out.fromFirstOccurrenceOf ("\nfile ", true, false); }

    // A report's entry without what differs from run to run or names the output folder.
    static juce::String stable (const juce::var& entry)
    {
        // The entry is cloned so that removing keys does not change the parsed report it came
        // from.
        auto copy = entry.clone();
        auto* object = copy.getDynamicObject();
        for (const char* key : { "cpu_s", "realtime_factor", "output" })
            object->removeProperty (key);
        return juce::JSON::toString (copy);
    }
};
} // namespace

TEST_F (RenderShards, threeShardsMergedAreOneLocalBatch)
{
    auto local = juce::StringArray { "-o", path ("local"), "--target-lufs", "-20", "--jobs", "2", "--report",
                                     path ("local.json") };
    local.addArray (inputs);
    const auto whole = run (local);
    // The local batch exits with 1 because bad.wav cannot be read, even though the other five
    // files render.
    ASSERT_EQ (whole.exitCode, 1) << whole.err;

    folder ("reports");
    for (int i = 0; i < 3; ++i)
    {
        const auto r = shard (i, 3, path ("reports") + juce::String ("/shard-") + juce::String (i) + ".json");
        // Files are dealt out to shards in turn: shard 0 takes entries 0 and 3, shard 1 takes 1
        // and 4, and shard 2 takes 2 and 5. So only shard 0 meets bad.wav.
        EXPECT_EQ (r.exitCode, i == 0 ? 1 : 0) << i << r.err; // bad.wav is at position 3
        EXPECT_TRUE (r.out.contains ("shard            " + juce::String (i) + "/3 of 6 files")) << r.out;
    }
    // The folder is merged as a whole, which picks up all three shard reports.
    const auto merged = run ({ "--merge-reports", path ("merged.json"), path ("reports") });
    EXPECT_EQ (merged.exitCode, 1) << merged.err;
    EXPECT_TRUE (merged.err.contains ("orlisk-render: bad.wav: cannot read")) << merged.err;
    // The summary table must match the local batch line for line, with rows in manifest order
    // rather than shard order.
    EXPECT_EQ (table (merged.out), table (whole.out));
    EXPECT_TRUE (merged.out.contains ("5 rendered, 1 failed")) << merged.out;

    const auto mine = juce::JSON::parse (dir.getChildFile ("merged.json"));
    const auto theirs = juce::JSON::parse (dir.getChildFile ("local.json"));
    EXPECT_EQ ((int) mine["exit_code"], 1);
    EXPECT_EQ ((double) mine["target_lufs"], -20.0);
    // A merged report carries no shard field, like a report from a local run.
    EXPECT_TRUE (mine["shard"].isVoid());
    const auto* files = mine["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto& entry = files->getReference (i);
        EXPECT_EQ (stable (entry), stable (theirs["files"][i]));
        if (names[i] == "bad.wav")
            continue;
        const auto output = juce::File (entry["output"].toString());
        EXPECT_EQ (output.getParentDirectory(), dir.getChildFile ("sharded"));
        // Each output must be larger than 48000 bytes, which rules out an empty or header-only
        // file.
        EXPECT_GT (output.getSize(), 48000);
        // Outputs keep the input's file name, so the local file with the same name must hold the
        // same bytes.
        EXPECT_EQ (bytesOf (output), bytesOf (dir.getChildFile ("local").getChildFile (output.getFileName())));
    }
}

TEST_F (RenderShards, aShardWithoutAReportLeavesItsFilesToRetry)
{
    folder ("reports");
    // Shard 0 exits with 1 because of bad.wav and shard 2 exits with 0, so either code is accepted
    // here.
    for (int i : { 0, 2 })
        ASSERT_LE (shard (i, 3, path ("reports") + juce::String ("/") + juce::String (i) + ".json").exitCode, 1);

    // Shard 1 never reported: its files are not rendered, and listed for another try.
    auto r = run ({ "--merge-reports", path ("merged.json"), "--failed-manifest", path ("again.txt"), "--quiet",
                    path ("reports/0.json"), path ("reports/2.json") });
    EXPECT_EQ (r.exitCode, 1) << r.err;
    EXPECT_TRUE (r.err.contains ("it's.flac: not rendered")) << r.err;
    // With --quiet the merge prints nothing to stdout; the missing files are reported only on
    // stderr.
    EXPECT_EQ (r.out, "");
    const auto again = dir.getChildFile ("again.txt").loadFileAsString();
    // Entries 1 and 4 belong to the missing shard and entry 3 is bad.wav, so the retry list holds
    // their full paths in manifest order.
    EXPECT_EQ (again, inputs[1] + "\n" + inputs[3] + "\n" + inputs[4] + "\n");

    // The retry renders the missing files again in a manifest of their own; its report, given
    // later, completes the batch (bad.wav fails again).
    ASSERT_EQ (run ({ "--manifest", path ("again.txt"), "-o", path ("sharded"), "--target-lufs", "-20", "--report",
                      path ("retry.json"), "--quiet" })
                   .exitCode,
               1);
    // The folder still contains 0.json and 2.json, and retry.json supplies entries 1, 3 and 4.
    // --manifest gives the order and the full set of files to check against.
    r = run ({ "--merge-reports", path ("merged.json"), "--manifest", manifest.getFullPathName(), "--failed-manifest",
               path ("again.txt"), path ("reports"), path ("retry.json") });
    EXPECT_EQ (r.exitCode, 1) << r.err;
    EXPECT_TRUE (r.out.contains ("5 rendered, 1 failed")) << r.out;
    // The retry list is rewritten on each merge and now holds only bad.wav.
    EXPECT_EQ (dir.getChildFile ("again.txt").loadFileAsString(), inputs[3] + "\n");
    const auto json = juce::JSON::parse (dir.getChildFile ("merged.json"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ ((int) json["files"][i]["exit_code"], names[i] == "bad.wav" ? 1 : 0) << names[i];
}

TEST_F (RenderShards, badShardsAndMergesAreRefusedInOneLine)
{
    const auto list = manifest.getFullPathName();
    folder ("reports");
    // This leaves a report of the shared manifest in the folder for the merge cases below.
    ASSERT_EQ (shard (1, 2, path ("reports/1.json")).exitCode, 1); // bad.wav is at position 3
    // other.json comes from a different, one-file manifest, so the reports folder now mixes
    // reports of two manifests.
    const auto other = dir.getChildFile ("in/other.txt");
    writeVoice (dir.getChildFile ("in/extra.wav"), 9, 1);
    other.replaceWithText ("extra.wav\n");
    ASSERT_EQ (run ({ "--manifest", other.getFullPathName(), "--shard", "0/1", "-o", path ("sharded"), "--report",
                      path ("reports/other.json"), "--quiet" })
                   .exitCode,
               0);
    // This is valid JSON, but its "files" field is a number rather than a list of entries.
    dir.getChildFile ("not-a-report.json").replaceWithText ("{\"files\": 3}");

    // A shard index must be below the count, so 3/3 and 0/0 are refused. Shards need a manifest
    // and nothing besides it. Without --manifest, mixed reports are refused; with it, the stray
    // report is named.
    const FailureCase cases[] = {
        { "index past the count", { "--manifest", list, "--shard", "3/3", "-o", path ("o") }, 2, "--shard" },
        { "no count", { "--manifest", list, "--shard", "1", "-o", path ("o") }, 2, "--shard" },
        { "a negative index", { "--manifest", list, "--shard", "-1/2", "-o", path ("o") }, 2, "--shard" },
        { "zero shards", { "--manifest", list, "--shard", "0/0", "-o", path ("o") }, 2, "--shard" },
        { "a shard without a manifest", { inputs[0], inputs[2], "--shard", "0/2", "-o", path ("o") }, 2, "--manifest" },
        { "a shard of more than the manifest",
          { "--manifest", list, inputs[0], "--shard", "0/2", "-o", path ("o") },
          2,
          "manifest only" },
        { "a missing manifest", { "--manifest", path ("nope.txt"), "-o", path ("o") }, 1, "nope.txt" },
        { "a merge that is asked to render",
          { "--merge-reports", path ("m.json"), path ("reports/1.json"), "--set", "gate=10" },
          2,
          "--set" },
        { "a failed list without a merge", { inputs[0], "-o", path ("o.wav"), "--failed-manifest", path ("f") }, 2,
          "--merge-reports" },
        { "reports of two manifests", { "--merge-reports", path ("m.json"), path ("reports") }, 2, "--manifest" },
        { "a report of files not in the manifest",
          { "--merge-reports", path ("m.json"), "--manifest", list, path ("reports") },
          2,
          "other.json" },
        { "not a report", { "--merge-reports", path ("m.json"), path ("not-a-report.json") }, 1, "not-a-report.json" },
        { "a missing report", { "--merge-reports", path ("m.json"), path ("reports/9.json") }, 1, "9.json" },
    };
    // The fixture also checks that each error is a single line and that the folder is unchanged
    // after it.
    expectCleanFailures (cases);
}

TEST_F (RenderShards, aShardPastTheLastFileSucceedsWithAnEmptyReport)
{
    // More array tasks than files: the spare tasks must not fail the job.
    const auto r = shard (7, 8, path ("spare.json"));
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "");
    EXPECT_TRUE (r.out.contains ("7/8 of 6 files")) << r.out;
    const auto json = juce::JSON::parse (dir.getChildFile ("spare.json"));
    EXPECT_EQ (json["files"].size(), 0);
    EXPECT_EQ (json["shard"].toString(), "7/8");
    // The report records the manifest's size, so a merge knows how many files to expect even from
    // an empty shard.
    EXPECT_EQ ((int) json["manifest_files"], 6);

    const auto merged = run ({ "--merge-reports", path ("merged.json"), path ("spare.json"), "--quiet" });
    EXPECT_EQ (merged.exitCode, 1);
    // The merged report lists all 6 files, and the exit code of 1 shows they were counted as not
    // rendered.
    EXPECT_EQ (juce::JSON::parse (dir.getChildFile ("merged.json"))["files"].size(), 6);
}
