// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestSupport.h"

using namespace orlisk::test;
using orlisk::editor::uiScaleForStoredPercent;

// Only 75, 85, 100 and 125 map to their own scale; zero, negatives, in-between values and larger
// values all fall back to 1.0.
TEST (EditorScaleTable, OnlyTheFourChoicesAreHonoured)
{
    const std::pair<int, float> cases[] { { 75, 0.75f }, { 85, 0.85f }, { 100, 1.0f }, { 125, 1.25f },
                                          { 0, 1.0f },   { 90, 1.0f },  { -75, 1.0f }, { 150, 1.0f } };
    for (const auto& [percent, scale] : cases)
        EXPECT_FLOAT_EQ (uiScaleForStoredPercent (percent), scale) << percent;
}

TEST (EditorScaleTable, SettingsLiveInTheProductsOwnFolder)
{
    // Clearing the override, with no fixture folder here, makes settingsFile use its default
    // location, ending in Halvern/ORLISK/ORLISK.settings.
    orlisk::editor::setSettingsFolder ({});
    const auto file = orlisk::editor::settingsFile();
    EXPECT_EQ (file.getFileName(), "ORLISK.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "ORLISK");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "Halvern");
}

// The editor's size follows the stored scale; anything unexpected in the file gives 100 %.
TEST_F (EditorTest, OpensAtTheStoredScale)
{
    struct Case
    {
        // When no value is stored, no settings file is written at all.
        std::optional<juce::String> stored;
        int width, height;
    };
    // Each expected size is 1412 by 900 times the scale, rounded; for example, 85 gives 1200.2 by
    // 765, so 1200 by 765, and 125 gives 1765 by 1125.
    const Case cases[] {
        { "85", 1200, 765 },         { "125", 1765, 1125 }, { "75", 1059, 675 },  { "100", 1412, 900 },
        { std::nullopt, 1412, 900 }, { "90", 1412, 900 },   { "abc", 1412, 900 }, { "", 1412, 900 },
    };

    for (const auto& c : cases)
    {
        // Each case starts from no file, so the previous case's value cannot carry over.
        settingsFile().deleteFile();
        if (c.stored)
            storeScale (*c.stored);

        HalvernOrliskAudioProcessor processor;
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width) << c.stored.value_or ("(none)");
        EXPECT_EQ (editor->getHeight(), c.height) << c.stored.value_or ("(none)");
        // The layout is scaled as a whole: a child keeps its design bounds under one transform.
        const auto& compress = knob (*editor, "Compress");
        // The knob's bounds stay in design coordinates at every scale, because scaling lives only
        // in its transform.
        EXPECT_EQ (compress.getBounds(), juce::Rectangle<int> (224, 185, 166, 215));
        EXPECT_TRUE (compress.getTransform() == juce::AffineTransform::scale (editor->getUiScale()));
    }
}

TEST_F (EditorTest, AGarbledFileIsNotRewrittenByOpeningTheEditor)
{
    ASSERT_TRUE (settingsFile().replaceWithText ("not xml at all"));
    {
        HalvernOrliskAudioProcessor processor;
        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getWidth(), 1412);
    }
    // The unreadable text must survive byte for byte after the editor is opened and closed.
    EXPECT_EQ (settingsFile().loadFileAsString(), "not xml at all");
}

TEST_F (EditorTest, AChosenScaleResizesAndIsStoredAtOnce)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);

    // A single call both resizes and saves, with no timer tick or close needed.
    editor->selectScale (85);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 765);
    EXPECT_EQ (storedScale(), "85");

    editor->selectScale (125);
    EXPECT_EQ (storedScale(), "125");

    // The next editor opens where the user left it.
    editor.reset();
    // The same processor's next editor reads 125 back and opens at 1765 wide.
    auto next = openEditor (processor);
    EXPECT_EQ (next->getWidth(), 1765);
}

TEST_F (EditorTest, ASnapshotSessionResizesButNeverWritesTheSettings)
{
    storeScale ("85");
    const auto before = settingsFile().loadFileAsString();
    const auto modified = settingsFile().getLastModificationTime();

    for (const char* value : { "1", "yes" })
    {
        // Both values switch the snapshot mode on; the stored 85 is still read, but a new choice
        // is only applied to the size.
        ScopedEnvironment snapshot (orlisk::editor::snapshotVariable, value);
        HalvernOrliskAudioProcessor processor;
        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getWidth(), 1200);

        editor->selectScale (125);
        EXPECT_EQ (editor->getWidth(), 1765);
        EXPECT_EQ (editor->getHeight(), 1125);
        editor->selectScale (75);
        EXPECT_EQ (editor->getWidth(), 1059);
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    // The modification time is checked as well as the content, so even a write of the same text
    // would fail the test.
    EXPECT_EQ (settingsFile().getLastModificationTime(), modified);

    // Set but empty counts as unset: the choice is stored.
    ScopedEnvironment empty (orlisk::editor::snapshotVariable, "");
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    editor->selectScale (125);
    EXPECT_EQ (storedScale(), "125");
}

// Opening the editor and running a timer tick must not create the file; only an explicit choice
// does.
TEST_F (EditorTest, NoSettingsFileIsCreatedUntilAScaleIsChosen)
{
    {
        HalvernOrliskAudioProcessor processor;
        auto editor = openEditor (processor);
        editor->timerCallback();
    }
    EXPECT_FALSE (settingsFile().exists());
}
