// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/UserPresets.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

using namespace orlisk;
using namespace orlisk::presets;
using namespace orlisk::test;

namespace
{
// A preset folder of the test's own, not created until something is saved into it.
class UserPresets : public testing::Test
{
protected:
    // The temporary file is never written; only its unique path is used, and SetUp turns that path
    // into a directory that holds everything a test creates.
    juce::TemporaryFile holder;
    juce::File root, folder;

    void SetUp() override
    {
        root = holder.getFile();
        ASSERT_TRUE (root.createDirectory());
        // The preset folder is only named here, not created, so each test starts with no folder
        // and can check what a call does when it is missing; writeRaw and savePreset create it.
        folder = root.getChildFile ("Presets");
    }

    void TearDown() override { root.deleteRecursively(); }

    // Every preset is a file named after the preset with the ".orliskpreset" extension; the
    // listing test shows that files with any other extension are ignored.
    juce::File file (const juce::String& baseName) const { return folder.getChildFile (baseName + ".orliskpreset"); }

    void writeRaw (const juce::String& baseName, const juce::String& content) const
    {
        // This also succeeds when the folder already exists, so writeRaw can be called many times
        // in one test.
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (file (baseName).replaceWithText (content));
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        // This is a case-sensitive sort, so the result does not depend on the order the file
        // system returns; expected lists are sorted the same way before they are compared.
        names.sort (false);
        return names;
    }
};

// Three parameters that the tests set away from their defaults, returned as one array so a single
// comparison checks them all.
std::array<float, 3> someValues (const HalvernOrliskAudioProcessor& processor)
{
    return { valueOf (processor, "compress"), valueOf (processor, "roomMode"), valueOf (processor, "ceiling") };
}

// Files may grow only to `bytes` while it lives; writing past that fails as on a full disk.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // test process.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor is allowed
        // to raise it again.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST (PresetNames, cleaningKeepsWhatAFileNameCanHold)
{
    // These are 80 copies of a two-byte UTF-8 character, so 160 bytes. Cleaning must cut at 64
    // characters, which is 128 bytes.
    const juce::String e80 = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 80);
    const struct
    {
        juce::String typed, cleaned;
    } cases[] = {
        { "Morning Show", "Morning Show" },
        { "  Morning Show \t", "Morning Show" },
        { "Morning/Show", "MorningShow" },
        { "a\"#@,;:<>*^|?\\/b", "ab" },
        { "A /", "A" }, // the file and its menu entry agree
        { "/ A", "A" },
        { "Night.", "Night" },
        { "Night . /", "Night" },
        { "...", "" },
        { "///", "" },
        { "", "" },
        { ".Night", ".Night" },
        { "Voice 2.final", "Voice 2.final" },
        { juce::String::repeatedString ("x", 80), juce::String::repeatedString ("x", 64) },
        { e80, e80.substring (0, 64) }, // 64 characters, not bytes
        { juce::String::repeatedString ("y", 130) + ".abcd", juce::String::repeatedString ("y", 64) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sanitisePresetName (c.typed), c.cleaned) << c.typed;
    // This checks the length in characters directly, apart from the string comparison in the
    // table.
    EXPECT_EQ (sanitisePresetName (e80).length(), 64);
}

TEST (PresetNames, theFolderFollowsTheUsersHome)
{
    const auto* saved = std::getenv ("HOME");
    // The old value is copied and HOME is put back before any expectation runs, so a failing check
    // cannot leave HOME pointing at the temporary path.
    const juce::String savedHome = saved != nullptr ? saved : "";
    juce::TemporaryFile otherHome;
    setenv ("HOME", otherHome.getFile().getFullPathName().toRawUTF8(), 1);
    const auto directory = getUserPresetDirectory();
    setenv ("HOME", savedHome.toRawUTF8(), 1);

    EXPECT_EQ (directory, otherHome.getFile().getChildFile (".config/Halvern/ORLISK/Presets"));
    // otherHome is a path that was never created, so this can only exist if getUserPresetDirectory
    // had made it.
    EXPECT_FALSE (directory.exists()); // asking for it creates nothing
}

TEST_F (UserPresets, listsPresetFilesInNaturalOrder)
{
    EXPECT_TRUE (listPresetNames (folder).isEmpty()); // no folder yet

    // ".Night" is written too, so a name with a leading dot must still be listed rather than
    // hidden.
    for (const char* name : { "Voice 10", "Voice 2", "alpha", ".Night", "voice 3" })
        writeRaw (name, "x");
    // The .txt file, the directory with a preset extension and the preset inside "Sub" must all
    // stay out of the listing, so only preset files directly inside the folder count.
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("Folder.orliskpreset").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Sub").getChildFile ("Deep.orliskpreset").replaceWithText ("x"));

    // The order ignores case and compares numbers by value: "Voice 2", then "voice 3", then "Voice
    // 10". "alpha" comes after ".Night".
    EXPECT_EQ (listPresetNames (folder), juce::StringArray ({ ".Night", "alpha", "Voice 2", "voice 3", "Voice 10" }));
}

TEST_F (UserPresets, saveWritesTheHostStateAndLoadRestoresIt)
{
    HalvernOrliskAudioProcessor saved;
    // The program, parameters and oversampling quality all differ from their defaults, so the
    // checks after loading show that each one was restored.
    saved.setCurrentProgram (5);
    setParameters (saved, { { "compress", 33.3f }, { "roomMode", 2 }, { "ceiling", -4.4f } });
    saved.setOversamplingQuality (1);

    ASSERT_TRUE (savePreset (saved, folder, "Drive Time"));
    juce::MemoryBlock state, content;
    saved.getStateInformation (state);
    ASSERT_TRUE (file ("Drive Time").loadFileAsData (content));
    EXPECT_EQ (content, state);                                                     // exactly the host-state bytes
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Drive Time.orliskpreset" })); // no temporary left

    HalvernOrliskAudioProcessor loaded;
    EXPECT_TRUE (loadPreset (loaded, folder, "Drive Time"));
    EXPECT_EQ (someValues (loaded), someValues (saved));
    EXPECT_EQ (loaded.getCurrentProgram(), 5);
    EXPECT_EQ (loaded.getOversamplingQuality(), 1);
}

TEST_F (UserPresets, savesUnderTheCleanedName)
{
    HalvernOrliskAudioProcessor processor;
    EXPECT_TRUE (savePreset (processor, folder, "Morning/Show"));
    EXPECT_TRUE (savePreset (processor, folder, juce::String::repeatedString ("n", 80)));
    juce::StringArray expected { "MorningShow.orliskpreset", juce::String::repeatedString ("n", 64) + ".orliskpreset" };
    expected.sort (false);
    EXPECT_EQ (filesInFolder(), expected);

    EXPECT_FALSE (savePreset (processor, root.getChildFile ("Untouched"), "?/*"));
    EXPECT_FALSE (root.getChildFile ("Untouched").exists()); // an empty name creates no folder either
}

TEST_F (UserPresets, replacingAPresetIsAlwaysNoticed)
{
    // The file is written under the cleaned name, so a typed name that only differs from a listed
    // one by removed characters or past 64 characters replaces that preset too.
    const auto long64 = juce::String::repeatedString ("L", 64);
    // "Dawn." as an earlier build saved it, before names lost their final dots.
    for (const auto& name : { juce::String ("MorningShow"), juce::String ("Evening"), long64, juce::String ("Dawn.") })
        writeRaw (name, "x");
    // The listing is taken before "Made Since" is written, so it stands for a menu that is out of
    // date.
    const auto listed = listPresetNames (folder);
    writeRaw ("Made Since", "x"); // not in the listing the editor holds

    const struct
    {
        juce::String typed, replaced;
    } cases[] = {
        { "MorningShow", "MorningShow" },
        { "Morning/Show", "MorningShow" },
        { "Morning?Show:", "MorningShow" },
        { long64 + "MORE", long64 },
        { "Evening", "Evening" },
        { "Evening. ", "Evening" },
        { "Dawn.", "" }, // saved as "Dawn", which does not exist
        { "Made Since", "Made Since" },
        { "Midnight", "" },
        { "evening", juce::File::areFileNamesCaseSensitive() ? "" : "evening" }, // the same file where case is one
        { "///", "" },     // nothing would be written
    };
    // The answer follows the file that the cleaned name would hit on disk, not the listing: "Made
    // Since" is reported although it is not listed, and "Dawn." is listed but reports nothing. An
    // empty string means no file would be replaced.
    for (const auto& c : cases)
        EXPECT_EQ (presetReplacedBySave (folder, listed, c.typed), c.replaced) << c.typed;
}

TEST_F (UserPresets, aPresetSavedByAnEarlierBuildUnderANameEndingInADotStillLoadsAndDeletes)
{
    HalvernOrliskAudioProcessor saved;
    setParameters (saved, { { "compress", 12.5f } });
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    ASSERT_TRUE (folder.createDirectory());
    // The file is written directly, because savePreset would strip the final dot.
    ASSERT_TRUE (file ("Dawn.").replaceWithData (state.getData(), state.getSize()));
    ASSERT_EQ (listPresetNames (folder), juce::StringArray ({ "Dawn." }));

    HalvernOrliskAudioProcessor loaded;
    // Loading and deleting take the name exactly as listed, so this file is found although
    // cleaning would turn "Dawn." into "Dawn".
    EXPECT_TRUE (loadPreset (loaded, folder, "Dawn."));
    EXPECT_EQ (valueOf (loaded, "compress"), 12.5f);
    EXPECT_TRUE (deletePreset (folder, "Dawn."));
    EXPECT_TRUE (filesInFolder().isEmpty());
}

TEST_F (UserPresets, aSaveThatFailsLeavesEverythingAsItWas)
{
    HalvernOrliskAudioProcessor processor;
    writeRaw ("Show", "the old preset");

    {
        // The disk fills up part way: the old file must stay whole, with no temporary beside it.
        FileSizeLimit limit (100);
        // The 100-byte limit is smaller than a saved state, so the write fails part way through.
        EXPECT_FALSE (savePreset (processor, folder, "Show"));
    }
    EXPECT_EQ (file ("Show").loadFileAsString(), "the old preset");
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Show.orliskpreset" }));

    // A folder that cannot be made.
    const auto blocked = root.getChildFile ("Blocked");
    // A plain file stands where the parent folder should be, so the folder cannot be created and
    // the save must fail without touching the file.
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    EXPECT_FALSE (savePreset (processor, blocked.getChildFile ("Presets"), "Show"));
    EXPECT_EQ (blocked.loadFileAsString(), "a file where the folder should be");

    // A folder in the way of the file.
    ASSERT_TRUE (file ("Taken").createDirectory());
    // A directory already has the preset's file name, so the save cannot replace it.
    EXPECT_FALSE (savePreset (processor, folder, "Taken"));
    EXPECT_TRUE (file ("Taken").isDirectory());
}

TEST_F (UserPresets, loadingNothingUsableChangesNothing)
{
    HalvernOrliskAudioProcessor processor;
    // Program 3 is not the default, so the final check shows that no failed load reset it.
    processor.setCurrentProgram (3);
    const auto before = someValues (processor);

    writeRaw ("Garbage", "not a state at all");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (file ("Empty").create());
    // loadPreset and deletePreset look for "A", the cleaned name, which does not exist, so both
    // fail and this file is left alone.
    writeRaw ("A ", "x"); // made outside: its cleaned name points at "A"

    // orlisk-render's --preset reads through the same function and names these errors.
    const struct
    {
        const char* name;
        PresetFileError error;
    } cases[] = {
        { "Missing", PresetFileError::unreadable },
        { "Empty", PresetFileError::notAPreset },
        { "Garbage", PresetFileError::notAPreset },
    };
    for (const auto& c : cases)
    {
        // loadPresetFile takes a full path and returns an error kind. A missing file is
        // unreadable. An empty file or one that holds no state is notAPreset.
        EXPECT_EQ (loadPresetFile (processor, file (c.name)), c.error) << c.name;
        EXPECT_FALSE (loadPreset (processor, folder, c.name)) << c.name;
    }
    // Passing a directory fails the same way a missing file does.
    EXPECT_EQ (loadPresetFile (processor, folder), PresetFileError::unreadable); // a folder is no file
    EXPECT_FALSE (loadPreset (processor, folder, "A "));
    EXPECT_EQ (someValues (processor), before);
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    EXPECT_FALSE (deletePreset (folder, "A "));
    EXPECT_TRUE (file ("A ").existsAsFile());
}

TEST_F (UserPresets, anOlderPresetIsMigratedOnLoading)
{
    ASSERT_TRUE (folder.createDirectory());
    // A state marked with stateVersion 600 and roomMode 4. Loading must migrate it, giving
    // roomMode 1 and gate 0, rather than restore the values as written.
    const auto old = wrapStateText (stateText ("stateVersion=\"600\"", { { "roomMode", "4" } }));
    ASSERT_TRUE (file ("Old Room").replaceWithData (old.getData(), old.getSize()));

    HalvernOrliskAudioProcessor processor;
    EXPECT_TRUE (loadPreset (processor, folder, "Old Room"));
    EXPECT_FLOAT_EQ (valueOf (processor, "roomMode"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "gate"), 0.0f);
}

TEST_F (UserPresets, deleteRemovesOnlyThatPreset)
{
    HalvernOrliskAudioProcessor processor;
    ASSERT_TRUE (savePreset (processor, folder, "Keep"));
    ASSERT_TRUE (savePreset (processor, folder, "Go/Away"));

    // Deleting uses the cleaned name, so "Go/Away" removes the "GoAway" file that the save
    // created.
    EXPECT_TRUE (deletePreset (folder, "Go/Away"));
    // A second delete of the same name returns false, so the result reports whether a file was
    // actually removed.
    EXPECT_FALSE (deletePreset (folder, "Go/Away")); // already gone
    EXPECT_FALSE (deletePreset (folder, "Never Saved"));
    EXPECT_EQ (listPresetNames (folder), juce::StringArray ({ "Keep" }));
}
