// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestSupport.h"

#include "support/AllocationCounter.h"

#include <atomic>
#include <thread>

using namespace orlisk::test;

namespace
{
// Plays noise through the processor the way a host's audio thread does: under the callback lock,
// skipping blocks while processing is suspended.
class RunningProcessor
{
public:
    explicit RunningProcessor (HalvernOrliskAudioProcessor& p) : processor (p)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        audio = std::thread ([this] { run(); });
    }

    ~RunningProcessor()
    {
        stop = true;
        audio.join();
    }

    int blocksProcessed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

            const juce::ScopedLock lock (processor.getCallbackLock());
            if (! processor.isSuspended())
            {
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        }
    }

    HalvernOrliskAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio;
};

// What a user does in one visit: the meters run, a knob turns, a mode changes, the
// oversampling is switched now and then, and the window may be painted.
void useEditor (HalvernOrliskAudioProcessor& processor, int visit, bool paint)
{
    OwnedEditor<> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (processor.getActiveEditor(), editor.get());
    auto& frame = dynamic_cast<HalvernOrliskAudioProcessorEditor&> (*editor);

    for (int tick = 0; tick < 5; ++tick)
        frame.timerCallback();
    if (visit % 4 == 0)
        textButton (frame, juce::String::fromUTF8 (visit % 8 == 0 ? "\xc3\x97"
                                                                    "4"
                                                                  : "\xc3\x97"
                                                                    "2"))
            .onClick();
    knob (frame, "Compress").setValue (20.0 + visit, juce::sendNotificationSync);
    modeButton (frame, visit % 2 == 0 ? "TAPE 1" : "TUBE").onClick();

    if (paint)
    {
        juce::Image image (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true);
        juce::Graphics g (image);
        frame.paintEntireComponent (g, false);
    }

    editor.reset();
    deliverPendingMessages();
}
} // namespace

// A host opens and closes the window many times while the audio runs: nothing may crash, the
// processor must forget each editor, and every closed editor must give its memory back.
TEST_F (EditorTest, OpeningAndClosingManyTimesWhileProcessingLeavesNothingBehind)
{
    HalvernOrliskAudioProcessor processor;
    RunningProcessor running (processor);

    for (int visit = 0; visit < 8; ++visit)
        useEditor (processor, visit, true);

    // Painting fills JUCE's process-wide glyph cache for a long while, so the visits that are
    // weighed do not paint.
    const long before = liveHeapBytes();
    for (int visit = 0; visit < 60; ++visit)
        useEditor (processor, visit, false);
    const long after = liveHeapBytes();

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_GT (running.blocksProcessed(), 0);
    // An editor holds far more than this (its logo copy alone is 6 MB); anything that stayed
    // behind with each editor adds up over sixty visits.
    EXPECT_LT (after - before, 32 * 1024) << "the heap grew from " << before << " to " << after << " bytes";
}
