// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorSetup.h"
#include "Snapshot.h"
#include "SnapshotOptions.h"
#include "core/PluginProcessor.h"
#include "presets/UserPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orlisk::snapshot;

TEST (SnapshotOptions, ReadsTheCommandLine)
{
    // "roomMode = 2" shows that spaces around '=' are trimmed from both the name and the value.
    // The --set pairs keep the order they were given.
    const auto parsed =
        parseArguments ({ "out.png", "--scale", "85", "--set", "compress=60", "--set", "roomMode = 2", "--meters" });
    ASSERT_TRUE (parsed.options) << parsed.error;
    EXPECT_EQ (parsed.options->output.getFileName(), "out.png");
    EXPECT_EQ (parsed.options->scalePercent, 85);
    EXPECT_TRUE (parsed.options->meters);
    ASSERT_EQ (parsed.options->sets.size(), 2u);
    EXPECT_EQ (parsed.options->sets[1].first, "roomMode");
    EXPECT_EQ (parsed.options->sets[1].second, "2");

    // With only an output, the defaults are 100% scale, meters off and no preset.
    const auto defaults = parseArguments ({ "out.png" });
    ASSERT_TRUE (defaults.options);
    EXPECT_EQ (defaults.options->scalePercent, 100);
    EXPECT_FALSE (defaults.options->meters);
    EXPECT_TRUE (defaults.options->preset.isEmpty());

    const auto preset = parseArguments ({ "--preset", "Night Show", "out.png" });
    ASSERT_TRUE (preset.options) << preset.error;
    EXPECT_EQ (preset.options->preset, "Night Show");
}

TEST (SnapshotOptions, RefusesWhatItCannotDo)
{
    // Refused inputs include no output, a non-PNG output, two outputs, and --scale with no value
    // or with 90. "1e2" is refused even though it equals 100. Also refused are --set without '='
    // or without a name, an unknown option, and a missing or empty --preset.
    const juce::StringArray bad[] {
        {},
        { "--meters" },
        { "out.jpg" },
        { "out.png", "other.png" },
        { "out.png", "--scale" },
        { "out.png", "--scale", "90" },
        { "out.png", "--scale", "1e2" },
        { "out.png", "--set", "compress" },
        { "out.png", "--set", "=3" },
        { "out.png", "--frobnicate" },
        { "out.png", "--preset" },
        { "out.png", "--preset", "" },
    };
    for (const auto& args : bad)
    {
        const auto parsed = parseArguments (args);
        EXPECT_FALSE (parsed.options) << args.joinIntoString (" ").toStdString();
        EXPECT_TRUE (parsed.error.isNotEmpty());
    }
}

namespace
{
// The string is wrapped in single quotes for the shell, and each inner quote becomes '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

// Runs the real binary with HOME pointing at a private folder, so that any settings file it
// wrote would show up there.
class SnapshotTool : public testing::Test
{
protected:
    // folderHolder only supplies an unused path. SetUp makes it a folder with a home inside, and
    // TearDown removes it all.
    juce::TemporaryFile folderHolder;
    juce::File dir;

    void SetUp() override
    {
        dir = folderHolder.getFile();
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (dir.getChildFile ("home").createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // HOME is set for the child command only. Standard output is discarded and standard error goes
    // to a file that failing assertions print. A process that did not exit normally returns −1.
    int run (const juce::StringArray& args) const
    {
        juce::String command =
            "HOME=" + quoted (dir.getChildFile ("home").getFullPathName()) + " " + quoted (ORLISK_SNAPSHOT_BINARY);
        for (const auto& a : args)
            command << " " << quoted (a);
        command << " > /dev/null 2> " << quoted (dir.getChildFile ("stderr").getFullPathName());
        const int status = std::system (command.toRawUTF8());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    juce::Image load (const char* name) const { return juce::ImageFileFormat::loadFrom (dir.getChildFile (name)); }
};
} // namespace

TEST_F (SnapshotTool, WritesTheEditorAtEachScaleAndLeavesTheSettingsAlone)
{
    // Each size is the 100% size times the scale: 1412 × 0.75 = 1059 and 900 × 0.75 = 675. 1412 ×
    // 0.85 = 1200.2 gives 1200.
    const std::tuple<const char*, int, int> scales[] {
        { "75", 1059, 675 }, { "85", 1200, 765 }, { "100", 1412, 900 }, { "125", 1765, 1125 }
    };
    for (const auto& [scale, width, height] : scales)
    {
        ASSERT_EQ (run ({ path ("editor.png"), "--scale", scale }), 0)
            << dir.getChildFile ("stderr").loadFileAsString();
        const auto image = load ("editor.png");
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
    }

    // Nothing of ours under the home folder (the desktop libraries may keep caches there).
    juce::Array<juce::File> written;
    // The whole home tree is searched. A file or folder named Halvern, or any .settings file,
    // counts as settings the tool wrote.
    dir.getChildFile ("home").findChildFiles (written, juce::File::findFilesAndDirectories, true);
    for (const auto& f : written)
        EXPECT_FALSE (f.getFileName() == "Halvern" || f.hasFileExtension ("settings")) << f.getFullPathName();
}

TEST_F (SnapshotTool, AFailedRunLeavesNoFile)
{
    // Usage errors exit 2: an unknown parameter, an out-of-range value, an unlisted scale, and the
    // preset "9". A missing folder or an unknown preset name exits 1.
    EXPECT_EQ (run ({ path ("a.png"), "--set", "nonsense=1" }), 2);
    EXPECT_EQ (run ({ path ("b.png"), "--set", "compress=400" }), 2);
    EXPECT_EQ (run ({ path ("c.png"), "--scale", "90" }), 2);
    EXPECT_EQ (run ({ dir.getChildFile ("missing").getChildFile ("d.png").getFullPathName() }), 1);
    EXPECT_EQ (run ({ path ("e.png"), "--preset", "9" }), 2);
    EXPECT_EQ (run ({ path ("f.png"), "--preset", "No Such Preset" }), 1);

    juce::Array<juce::File> pngs;
    // The "*png*" pattern also catches partly written files whose names merely contain png.
    dir.findChildFiles (pngs, juce::File::findFiles, true, "*png*");
    EXPECT_TRUE (pngs.isEmpty());
}

// With --meters the demo voice has played: the input meter's left bar is lit, not empty.
TEST (SnapshotRender, MetersShowTheDemoVoice)
{
    if (! demoVoiceFile().existsAsFile())
        GTEST_SKIP() << "no demo voice";

    SnapshotOptions quiet, playing;
    playing.meters = true;
    const auto still = renderEditor (quiet);
    const auto moving = renderEditor (playing);
    ASSERT_EQ (still.exitCode, exitOk) << still.error;
    ASSERT_EQ (moving.exitCode, exitOk) << moving.error;

    // A point a quarter of the way along the input meter's L bar (-45 dBFS).
    const int x = 18 + 13 + (441 - 26) / 4, y = 750 + 31 + 5;
    EXPECT_LT (still.image.getPixelAt (x, y).getBrightness(), 0.1f);
    EXPECT_GT (moving.image.getPixelAt (x, y).getBrightness(), 0.3f);

    // The snapshot session ends with the render.
    EXPECT_EQ (std::getenv ("HALVERN_ORLISK_UI_SNAPSHOT"), nullptr);
}

namespace
{
// HOME, and with it the user preset folder, in a fresh folder for the life of the object.
struct PrivateHome
{
    juce::TemporaryFile holder;
    juce::File folder = holder.getFile();
    // previous is read at construction, before the constructor body replaces HOME. The destructor
    // restores it before deleting the folder.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    PrivateHome()
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
};
} // namespace

// --preset finds what the plug-in's menu lists: the factory programs and the user presets.
TEST (SnapshotPreset, AUserPresetIsFoundByTheNameTheMenuShows)
{
    // PrivateHome comes first, so getUserPresetDirectory resolves under the private HOME.
    PrivateHome home;
    const auto folder = orlisk::presets::getUserPresetDirectory();
    {
        // This processor is scoped so it is gone before the cases build their own. It saves
        // compress at 71, set through its normalised value.
        HalvernOrliskAudioProcessor saved;
        auto* compress = saved.apvts.getParameter ("compress");
        compress->setValueNotifyingHost (compress->convertTo0to1 (71.0f));
        ASSERT_TRUE (orlisk::presets::savePreset (saved, folder, "Night Show"));
    }
    const auto inFolder = folder.getChildFile ("Night Show.orliskpreset");
    const auto elsewhere = home.folder.getChildFile ("Night Show.orliskpreset");
    // The copy outside the preset folder checks that a full path loads a file the menu does not
    // list.
    ASSERT_TRUE (inFolder.copyFileTo (elsewhere));

    // Each case gives the preset argument, the expected exit code, the user-preset name
    // applyPreset reports, and whether compress ends at 71. "night show" fails, so names must
    // match case exactly. "2" succeeds without loading the saved values.
    const struct
    {
        juce::String preset;
        int exitCode;
        const char* userPreset;
        bool loads;
    } cases[] = {
        { "Night Show", exitOk, "Night Show", true },
        { inFolder.getFullPathName(), exitOk, "Night Show", true },
        { elsewhere.getFullPathName(), exitOk, "", true },
        { "night show", orlisk::render::exitFileError, "", false },
        { "2", exitOk, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        HalvernOrliskAudioProcessor processor;
        juce::String userPreset;
        const auto result = orlisk::render::applyPreset (processor, c.preset, &userPreset);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.error;
        EXPECT_EQ (userPreset, c.userPreset);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("compress")->load() == 71.0f, c.loads);
    }

    // renderEditor resolves --preset the same way. An unknown name gives exitFileError rather than
    // a usage error.
    SnapshotOptions options;
    options.preset = "Night Show";
    EXPECT_EQ (renderEditor (options).exitCode, exitOk);
    options.preset = "Morning Show";
    EXPECT_EQ (renderEditor (options).exitCode, exitFileError);
}
