// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidthSpaceFixture.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;
const int crossfadeSamples = (int) (0.12 * rate);

bool allRoomsSilent (const WidthSpaceDSP& dsp)
{
    for (const auto& path : dsp.rooms)
    {
        if (path.tapBuffer.getMagnitude (0, path.tapBuffer.getNumSamples()) != 0.0f)
            return false;
        for (int line = 0; line < 4; ++line)
            if (path.lineBuffer.getMagnitude (line, 0, path.lineBuffer.getNumSamples()) != 0.0f)
                return false;
    }
    return true;
}

juce::AudioBuffer<float> noiseInStereo (int n, float amplitude = 0.3f)
{
    return stereo (noise (11, n, amplitude), noise (12, n, amplitude));
}
} // namespace

// Each room answers an impulse first with its earliest tap, spread by the room's width, and its
// network dies away instead of building up.
TEST (Space, roomsAnswerAnImpulseWithTheirFirstTapAndDieAway)
{
    const int n = (int) (2.0 * rate);
    const int window = (int) (0.1 * rate);
    for (int room = 0; room < 3; ++room)
    {
        SCOPED_TRACE (room);
        const auto& definition = roomDefinitions[(size_t) room];
        juce::AudioBuffer<float> impulse (2, n), out (2, n);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);

        WidthSpaceDSP dsp;
        orlisk::test::prepareStage (dsp, rate, n, spaceAt (room));
        dsp.processRoomPath (room, out, impulse, 2, n);

        const int firstTap = (int) std::lround (definition.tapMs[0] * rate * 0.001);
        EXPECT_EQ (out.getMagnitude (0, firstTap), 0.0f);
        const float mid = (definition.tapGainLeft[0] + definition.tapGainRight[0]) * 0.5f;
        const float side = (definition.tapGainLeft[0] - definition.tapGainRight[0]) * 0.5f * definition.width;
        EXPECT_FLOAT_EQ (out.getSample (0, firstTap), mid + side);
        EXPECT_FLOAT_EQ (out.getSample (1, firstTap), mid - side);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (out.getRMSLevel (ch, n - window, window), 1.0e-4f * out.getRMSLevel (ch, 0, window));
    }
}

// At 100 % the wet is 0.52 times the trimmed, band-limited room: room B adds 1.3 times its
// filtered rendering.
TEST (Space, fullRoomIsTheFilteredRenderingAtItsTrimTimes052)
{
    const int n = (int) rate;
    const auto input = noiseInStereo (n);
    auto buffer = input;
    Section section (spaceAt (1));
    section.run (buffer, 0, n, spaceAt (1));

    WidthSpaceDSP renderer;
    orlisk::test::prepareStage (renderer, rate, n, spaceAt (1));
    juce::AudioBuffer<float> rendering (2, n);
    renderer.processRoomPath (1, rendering, input, 2, n);

    // The filters in double: the stage's own keep their state that precisely.
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::dsp::IIR::Filter<double> highPass (Coefficients::makeHighPass (rate, 190.0));
        juce::dsp::IIR::Filter<double> lowPass (Coefficients::makeLowPass (rate, 8000.0));
        const auto wet = wetOf (buffer, input, ch);
        const float scale = rendering.getMagnitude (ch, 0, n);
        for (int i = 0; i < n; ++i)
        {
            const auto expected = (float) lowPass.processSample (highPass.processSample ((double) rendering.getSample (ch, i))) * 1.3f;
            ASSERT_NEAR (wet[(size_t) i], expected, 1.0e-5f * scale) << "channel " << ch << " sample " << i;
        }
    }
}

// The level follows a square root of the amount: about 0.043 at 1 %, 0.225 at 25 %, 0.335 at 50 %
// and 0.430 at 75 %, against 0.52 at 100 %.
TEST (Space, roomLevelFollowsTheSquareRootLaw)
{
    const std::pair<float, double> cases[] = { { 1.0f, 0.043 }, { 25.0f, 0.225 }, { 50.0f, 0.335 }, { 75.0f, 0.430 } };
    const int n = (int) (0.5 * rate);
    const auto input = noiseInStereo (n);
    auto full = input;
    Section reference (spaceAt (0));
    reference.run (full, 0, n, spaceAt (0));
    const double fullRms = rmsOf (wetOf (full, input, 0));

    for (const auto& [amount, level] : cases)
    {
        SCOPED_TRACE (amount);
        auto buffer = input;
        Section section (spaceAt (0, amount));
        section.run (buffer, 0, n, spaceAt (0, amount));
        EXPECT_NEAR (rmsOf (wetOf (buffer, input, 0)) / fullRms * 0.52, level, 0.001);
    }
}

// Room at zero, or Space switched off: once the ramp ends the stage adds nothing and clears every
// room; brought back, the room starts from silence with no trace of the old tail.
TEST (Space, goesIdleAndComesBackFromSilence)
{
    struct Case
    {
        const char* name;
        WidthSpaceDSP::Settings off;
        double rampSeconds;
    };
    const auto on = spaceAt (2, 100.0f, 9.0f);
    const auto switchedOff = with (spaceAt (2, 100.0f, 9.0f), [] (auto& s) { s.spaceEnabled = false; });
    const Case cases[] = { { "room at zero", spaceAt (2, 0.0f, 9.0f), 0.08 }, { "switched off", switchedOff, 0.05 } };

    const int part = 12800; // a multiple of the block size, so that each change meets a block start
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = noiseInStereo (3 * part);
        input.clear (2 * part, part); // silence once the room comes back
        auto buffer = input;

        Section section (on);
        section.run (buffer, 0, part, on);
        section.run (buffer, part, part, c.off);
        EXPECT_TRUE (section.dsp.roomsIdle);
        EXPECT_TRUE (allRoomsSilent (section.dsp));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = part + (int) (c.rampSeconds * rate); i < 2 * part; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;

        section.run (buffer, 2 * part, part, on);
        EXPECT_FALSE (section.dsp.roomsIdle);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 2 * part, part), 0.0f) << "channel " << ch;
    }
}

// Switching Space off fades the ringing tail out linearly over 50 ms.
TEST (Space, switchingOffFadesTheTailOver50ms)
{
    const int part = 25600;
    const int fade = (int) (0.05 * rate);
    const auto on = spaceAt (2, 100.0f, -6.0f);
    const auto off = with (on, [] (auto& s) { s.spaceEnabled = false; });
    const auto input = noiseInStereo (2 * part);

    auto switched = input, staying = input;
    Section section (on), reference (on);
    section.run (switched, 0, part, on);
    section.run (switched, part, part, off);
    reference.run (staying, 0, 2 * part, on);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto wetSwitched = wetOf (switched, input, ch, part, fade);
        const auto wetStaying = wetOf (staying, input, ch, part, fade);
        const float scale = peak (wetStaying.data(), fade);
        for (int k = 0; k < fade; ++k)
            ASSERT_NEAR (wetSwitched[(size_t) k], wetStaying[(size_t) k] * (1.0f - (float) (k + 1) / (float) fade),
                         1.0e-4f * scale)
                << "channel " << ch << " sample " << k;
    }
}

// A room change crossfades for 120 ms: the outgoing room's tail fades out while the incoming room
// starts from silence, even when it rang before.
TEST (Space, roomChangeFadesTheOutgoingTailAndStartsTheNewRoomFromSilence)
{
    const int part = 19200; // 400 ms, a multiple of the block size
    const int n = 3 * part;
    auto input = noiseInStereo (n);
    input.clear (2 * part - 1024, part + 1024); // room A rings into silence for 21 ms before the change

    auto switched = input, staying = input;
    Section section (spaceAt (1)), reference (spaceAt (1));
    for (auto* s : { &section, &reference })
    {
        auto& buffer = s == &section ? switched : staying;
        s->run (buffer, 0, part, spaceAt (1));    // room B rings
        s->run (buffer, part, part, spaceAt (0)); // then room A
    }
    section.run (switched, 2 * part, part, spaceAt (1)); // back to B while A's tail rings
    reference.run (staying, 2 * part, part, spaceAt (0));

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto wetSwitched = wetOf (switched, input, ch, 2 * part);
        const auto wetStaying = wetOf (staying, input, ch, 2 * part);
        const float scale = peak (wetStaying.data(), crossfadeSamples);
        ASSERT_GT (scale, 1.0e-3f);
        for (int k = 0; k < crossfadeSamples; ++k)
            ASSERT_NEAR (wetSwitched[(size_t) k],
                         wetStaying[(size_t) k] * (1.0f - (float) (k + 1) / (float) crossfadeSamples), 1.0e-4f * scale)
                << "sample " << k;

        // Room A's tail would still be there; room B, fed only silence, adds exactly nothing.
        const int rest = part - crossfadeSamples;
        EXPECT_GT (rmsOf (std::vector<float> (wetStaying.begin() + crossfadeSamples, wetStaying.end())), 1.0e-5);
        EXPECT_EQ (peak (wetSwitched.data() + crossfadeSamples, rest), 0.0f);
    }
}

// A room picked while a crossfade runs waits for it, then fades in from the room that just came in.
TEST (Space, roomPickedDuringACrossfadeWaitsForIt)
{
    const int block = 64;
    const int n = (int) rate;
    auto buffer = noiseInStereo (n);
    Section section (spaceAt (0));
    section.run (buffer, 0, 9600, spaceAt (0), block);

    std::vector<std::pair<int, int>> states; // (previous, current) after each block from the first change
    const int pickC = (int) (0.06 * rate);
    for (int pos = 9600; pos + block <= n; pos += block)
    {
        const auto params = pos - 9600 < pickC ? spaceAt (1) : spaceAt (2);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, pos, block);
        orlisk::test::processStage (section.dsp, view, 2, block, params);
        states.emplace_back (section.dsp.previousRoom, section.dsp.currentRoom);
    }

    auto firstBlockEndingIn = [&] (std::pair<int, int> state)
    { return (int) (std::find (states.begin(), states.end(), state) - states.begin()); };
    EXPECT_EQ (states.front(), std::make_pair (0, 1));
    EXPECT_EQ ((firstBlockEndingIn ({ 1, 2 }) + 1) * block, crossfadeSamples);
    EXPECT_EQ ((firstBlockEndingIn ({ 2, 2 }) + 1) * block, 2 * crossfadeSamples);
    EXPECT_EQ (states.back(), std::make_pair (2, 2));
}

// The tilt shapes the wet only, redesigned block by block as it moves: at +9 dB the lows of the
// room lose 4.5 dB and its highs gain 4.5 dB; at -9 dB the reverse.
TEST (Space, tiltShelvesTheWet)
{
    struct Case
    {
        float tilt;
        double frequency;
        double expectedDb;
    };
    const Case cases[] = { { 9.0f, 100.0, -4.5 }, { 9.0f, 12000.0, 4.5 }, { -9.0f, 100.0, 4.5 },
                           { -9.0f, 12000.0, -4.5 } };

    const int n = (int) rate;
    const int settle = (int) (0.5 * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tilt " << c.tilt << " at " << c.frequency << " Hz");
        const auto input = channels (sine (c.frequency, rate, n, 0.5f), 2);
        auto flat = input, tilted = input;
        Section reference (spaceAt (0)), section (spaceAt (0));
        reference.run (flat, 0, n, spaceAt (0));
        section.run (tilted, 0, n, spaceAt (0, 100.0f, c.tilt));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dbOf (rmsOf (wetOf (tilted, input, ch, settle)) / rmsOf (wetOf (flat, input, ch, settle))),
                         c.expectedDb, 0.2);
    }
}
