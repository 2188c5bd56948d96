// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidthSpaceFixture.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

// Both stages at work, with the tilts away from flat.
WidthSpaceDSP::Settings everythingOn (int mode = 2, int room = 2)
{
    auto s = microShiftAt (mode, 100.0f, 6.0f);
    s.spaceEnabled = true;
    s.room = 80.0f;
    s.roomMode = room;
    s.roomTilt = -6.0f;
    return s;
}

WidthSpaceDSP::Settings tiltedUp (WidthSpaceDSP::Settings s, bool width)
{
    if (width)
        s.widthTilt = 9.0f;
    s.roomTilt = 9.0f;
    return s;
}
} // namespace

// A mono buffer is processed as the left of an identical pair: MicroShift gives it the left copy,
// Space feeds the room with it alone and adds the room's left output.
TEST (WidthSpaceSection, monoBufferGetsTheLeftOfAnIdenticalPair)
{
    const std::pair<const char*, WidthSpaceDSP::Settings> cases[] = { { "MicroShift", microShiftAt (2, 100.0f, 4.0f) },
                                                                { "Space", spaceAt (1, 100.0f, 4.0f) } };
    const int n = (int) rate;
    const auto voice = voiceLike (5, rate, n, 0.5f);
    for (const auto& [name, params] : cases)
    {
        SCOPED_TRACE (name);
        auto mono = channels (voice, 1);
        auto pair = channels (voice, 2);
        Section monoSection (params), pairSection (params);
        monoSection.run (mono, 0, n, params);
        pairSection.run (pair, 0, n, params);

        EXPECT_GT (rmsOf (wetOf (mono, channels (voice, 1), 0)), 1.0e-3);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (mono.getSample (0, i), pair.getSample (0, i)) << i;
    }
}

// Blocks the section cannot take pass untouched and leave every state as it was, even when they
// carry new parameter values.
TEST (WidthSpaceSection, blocksItCannotTakePassUntouchedAndChangeNothing)
{
    struct Case
    {
        const char* name;
        int numChannels, numSamples;
    };
    const Case cases[] = { { "longer than prepared", 2, 257 }, { "no channels", 0, 128 }, { "no samples", 2, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Section section (everythingOn(), rate, 256);
        auto warmUp = channels (noise (3, 24000, 0.3f), 2);
        section.run (warmUp, 0, 24000, everythingOn());
        const auto before = section.dsp.microShiftPhase;
        const int writePos = section.dsp.microShiftWritePos;
        const auto room = section.dsp.rooms[2];

        const auto input = channels (noise (4, 257, 0.3f), 2);
        auto copy = input;
        juce::AudioBuffer<float> view (copy.getArrayOfWritePointers(), 2, c.numSamples);
        const auto roomTiltedUp = tiltedUp (everythingOn (0, 1), false);
        orlisk::test::processStage (section.dsp, view, c.numChannels, c.numSamples, roomTiltedUp);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.numSamples; ++i)
                ASSERT_EQ (copy.getSample (ch, i), input.getSample (ch, i));
        EXPECT_EQ (section.dsp.microShiftPhase, before);
        EXPECT_EQ (section.dsp.microShiftWritePos, writePos);
        EXPECT_EQ (section.dsp.rooms[2].tapWritePos, room.tapWritePos);
        EXPECT_EQ (section.dsp.rooms[2].linePos, room.linePos);
        EXPECT_EQ (section.dsp.targetRoom, 2);
        EXPECT_EQ (section.dsp.headDelayMs[0].getTargetValue(), widthModeDefinitions[2].leftDelayMs);
        EXPECT_EQ (section.dsp.roomTiltDb.getTargetValue(), -6.0f);
    }
}

// How the host cuts its blocks changes nothing while the parameters hold still.
TEST (WidthSpaceSection, outputDoesNotDependOnHowTheHostCutsBlocks)
{
    const int n = (int) rate;
    const auto input = stereo (voiceLike (6, rate, n, 0.5f), voiceLike (7, rate, n, 0.5f));
    auto whole = input, ragged = input;

    Section a (everythingOn()), b (everythingOn());
    a.run (whole, 0, n, everythingOn(), 512);

    const int sizes[] = { 1, 511, 7, 300, 512, 2, 64, 129 };
    size_t next = 0;
    for (int pos = 0; pos < n;)
    {
        const int len = std::min (sizes[next++ % std::size (sizes)], n - pos);
        b.run (ragged, pos, len, everythingOn(), len);
        pos += len;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (whole.getSample (ch, i), ragged.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

// Filters, the longest read of the shifter and the rooms hold at every rate the render tool
// accepts, including low-rate voice files whose Nyquist frequency lies under the 8 to 9 kHz corners.
TEST (WidthSpaceSection, staysFiniteAndBoundedAtEveryRate)
{
    for (const double sampleRate : { 8000.0, 16000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const int n = (int) sampleRate;
        const auto input = stereo (noise (8, n, 0.3f), noise (9, n, 0.3f));
        auto buffer = input;
        const auto params = tiltedUp (everythingOn(), true);
        Section section (params, sampleRate, 512);
        section.run (buffer, 0, n, params, 512);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;
            EXPECT_LT (buffer.getMagnitude (ch, 0, n), 2.0f);
        }
    }
}

// After prepare, no block allocates: not the per-block tilt redesigns, not mode glides, room
// crossfades, going idle or coming back, in stereo or mono.
TEST (WidthSpaceSection, blockStepNeverAllocates)
{
    const int block = 256;
    Section section (everythingOn(), rate, block);
    auto source = stereo (noise (10, block, 0.3f), noise (11, block, 0.3f));
    auto stereoBlock = source;
    juce::AudioBuffer<float> monoBlock (1, block);

    std::vector<WidthSpaceDSP::Settings> script;
    for (int i = 0; i < 200; ++i)
    {
        auto params = everythingOn (i / 40 % 3, i / 25 % 3);
        params.widthTilt = (float) (i % 19 - 9);
        params.roomTilt = (float) (9 - i % 19);
        if (i >= 120 && i < 150)
            params.spaceEnabled = false;
        if (i >= 160 && i < 180)
            params.room = 0.0f;
        script.push_back (params);
    }

    long allocations = 0;
    {
        ScopedAllocationCounter counter;
        for (size_t i = 0; i < script.size(); ++i)
        {
            stereoBlock.makeCopyOf (source, true);
            monoBlock.copyFrom (0, 0, source, 0, 0, block);
            if (i % 7 == 3)
                orlisk::test::processStage (section.dsp, monoBlock, 1, block, script[i]);
            else
                orlisk::test::processStage (section.dsp, stereoBlock, 2, block, script[i]);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (std::isfinite (stereoBlock.getSample (0, block - 1)));
}
