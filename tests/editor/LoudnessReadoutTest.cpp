// SPDX-License-Identifier: GPL-3.0-or-later
// The loudness readout and Auto Level's target in the editor, as a user sees and operates them.

#include "editor/EditorTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

using namespace orlisk::test;

namespace
{
// The search returns the first loudness readout anywhere under the editor. Throwing fails the test
// with a message instead of dereferencing null.
orlisk::ui::OrliskLoudnessReadout& readout (juce::Component& editor)
{
    auto* r = findChild<orlisk::ui::OrliskLoudnessReadout> (editor, [] (auto&) { return true; });
    if (r == nullptr)
        throw std::runtime_error ("no loudness readout");
    return *r;
}
} // namespace

// Target index 2 is −16 LUFS with a −1 dBTP limit, and index 7 is −24 LUFS with a −2 dBTP limit.
// For example, −16.4 is within 1 LU of −16, but −17.2 is 1.2 LU away. Index 0 (Input) has no
// loudness to meet, and the loudness floor means nothing has been measured.
TEST (LoudnessVerdict, theTakeMeetsTheTargetWithinOneLuAndUnderTheDeliveryPeakLimit)
{
    const struct
    {
        int target;
        float integrated, truePeak;
        bool loudnessKnown, loudnessMet, peakMet;
    } cases[] = {
        { 2, -16.4f, -1.5f, true, true, true },    // -16 LUFS: within 1 LU, under -1 dBTP
        { 2, -17.2f, -1.5f, true, false, true },   // too quiet
        { 2, -16.0f, -0.8f, true, true, false },   // peak over -1 dBTP
        { 7, -24.0f, -1.5f, true, true, false },   // -24 LUFS delivers under -2 dBTP
        { 0, -16.0f, -1.5f, false, false, true },  // Input: no loudness to meet
        { 2, orlisk::loudnessFloor, orlisk::loudnessFloor, false, false, false }, // nothing yet
    };
    for (const auto& c : cases)
    {
        orlisk::LoudnessReadout r;
        r.integrated = c.integrated;
        r.truePeak = c.truePeak;
        const auto v = orlisk::ui::judgeLoudness (r, c.target);
        SCOPED_TRACE ("target " + juce::String (c.target) + ", " + juce::String (c.integrated) + " LUFS, "
                      + juce::String (c.truePeak) + " dBTP");
        EXPECT_EQ (v.loudnessKnown, c.loudnessKnown);
        EXPECT_EQ (v.loudnessMet, c.loudnessMet);
        EXPECT_EQ (v.peakMet, c.peakMet);
    }
}

TEST_F (EditorTest, TheReadoutShowsTheMetersFiguresAndItsControlsReachTheProcessor)
{
    HalvernOrliskAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto editor = openEditor (processor);
    auto& r = readout (*editor);

    auto voice = stereo (voiceLike (3, 48000.0, 48000 * 5, 0.3f), voiceLike (4, 48000.0, 48000 * 5, 0.3f));
    // Five seconds of voice-like stereo in 512-sample blocks is enough to lift the integrated
    // figure above −40 LUFS.
    processInBlocks (processor, voice, { 512 });
    // The timer callback is invoked by hand, because the readout copies the processor's figures
    // only when the callback runs.
    editor->timerCallback();
    const auto figures = processor.getLoudnessReadout();
    EXPECT_GT (figures.integrated, -40.0f);
    EXPECT_EQ (r.shown().integrated, figures.integrated);
    EXPECT_EQ (r.shown().truePeak, figures.truePeak);

    r.resetButton.triggerClick();
    // The click reaches the processor only after pending messages are delivered, so the check has
    // to wait for them.
    deliverPendingMessages();
    EXPECT_EQ (processor.getLoudnessReadout().integrated, orlisk::loudnessFloor);
    editor->timerCallback();
    EXPECT_EQ (r.shown().integrated, orlisk::loudnessFloor);

    EXPECT_FALSE (processor.getLoudnessResetOnPlay());
    r.resetOnPlayButton.triggerClick();
    deliverPendingMessages();
    EXPECT_TRUE (processor.getLoudnessResetOnPlay());
    // A project restored with the other choice shows it.
    processor.setLoudnessResetOnPlay (false);
    editor->timerCallback();
    EXPECT_FALSE (r.resetOnPlayButton.getToggleState());
}

TEST_F (EditorTest, TheTargetBesideAutoLevelFollowsTheParameter)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& target = textButton (*editor, "INPUT");
    const auto autoBounds = toggle (*editor, "AUTO").getBounds();
    // The target button shares AUTO's row and starts at or after AUTO's right edge.
    EXPECT_EQ (target.getY(), autoBounds.getY());
    EXPECT_GT (target.getX(), autoBounds.getRight() - 1);

    // Parameter index 6 of autoLevelTarget must show as −23 LUFS, both on the button and in the
    // verdict.
    hostSets (processor, "autoLevelTarget", 6);
    editor->timerCallback();
    EXPECT_EQ (target.getButtonText(), "-23 LUFS");
    EXPECT_EQ (readout (*editor).verdict().targetLufs, -23.0f);
}
