// SPDX-License-Identifier: GPL-3.0-or-later
// The section's shared entry points and the Space stage: three quick rooms, each an early-reflection
// tap line plus a four-line feedback delay network, added to the voice as a tilted, band-limited wet.
// MicroShift lives in WidthSpaceMicroShift.cpp.

#include "WidthSpaceDSP.h"

#include "dsp/Decibels.h"

#include "dsp/BiquadLanes.h"
#include "dsp/DspMath.h"
#include "dsp/LanesMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlisk
{
namespace
{
using ArrayDesign = juce::dsp::IIR::ArrayCoefficients<float>;

// Ramp times of the four smoothed controls, in seconds.
constexpr double spaceEnableSeconds = 0.05;
constexpr double roomAmountSeconds = 0.08;
constexpr double roomCrossfadeSeconds = 0.12;
constexpr double roomTiltSeconds = 0.08;

constexpr float tiltLowShelfHz = 450.0f;
constexpr float tiltHighShelfHz = 2600.0f;
constexpr float tiltShelfQ = 0.7f;

// Each target clamps its control: room percent to 0..1, tilt to ±9 dB, room mode to the three
// rooms 0..2.
float spaceEnableTarget (const WidthSpaceDSP::Settings& params) noexcept { return params.spaceEnabled ? 1.0f : 0.0f; }
float roomAmountTarget (const WidthSpaceDSP::Settings& params) noexcept
{
    return juce::jlimit (0.0f, 1.0f, params.room / 100.0f);
}
float roomTiltTarget (const WidthSpaceDSP::Settings& params) noexcept
{
    return juce::jlimit (-9.0f, 9.0f, params.roomTilt);
}
int roomOf (const WidthSpaceDSP::Settings& params) noexcept { return juce::jlimit (0, 2, params.roomMode); }

// A time in ms as whole samples, rounded half away from zero; the ms value is widened first.
int samplesForMs (float ms, double rate) noexcept { return (int) std::lround ((double) ms * rate * 0.001); }

// The room level follows a square root of the amount, lifted slightly towards the top: 0.52 at 100 %.
float roomLevel (float amount) noexcept
{
    // Amount 1 gives 0.52 × 1 × 1 = 0.52; amount 0.25 gives 0.52 × 0.5 × 0.865 ≈ 0.225.
    return amount > 0.0f ? 0.52f * std::sqrt (amount) * (0.82f + 0.18f * amount) : 0.0f;
}
} // namespace

float WidthSpaceDSP::cornerHz (float hz) const noexcept { return dsp::designFrequency (hz, sampleRate); }

// Sets the coefficients and clears the state of both channels' filters, unlike redesignInPlace.
void WidthSpaceDSP::shareDesign (std::array<Filter, 2>& filters, const Design& design)
{
    for (auto& filter : filters)
    {
        filter.setCoefficients (design);
        filter.reset();
    }
}

void WidthSpaceDSP::redesignInPlace (std::array<Filter, 2>& filters, const Design& design) noexcept
{
    // Only the coefficients change: the filters keep their state, and nothing is allocated.
    for (auto& filter : filters)
        filter.setCoefficients (design);
}

void WidthSpaceDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);
    maxBlockSize = std::max ((int) spec.maximumBlockSize, 1);
    // MicroShift and Space are sized first; reset then clears both with the current settings.
    prepareMicroShift();
    prepareSpace();
    reset();
}

void WidthSpaceDSP::reset() noexcept
{
    resetMicroShift (settings);
    resetSpace (settings);
}

void WidthSpaceDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const auto& params = settings;
    const int channels = std::min ({ numChannels, buffer.getNumChannels(), 2 });
    // A block longer than the prepared size, or than the buffer, passes through untouched.
    if (channels <= 0 || numSamples <= 0 || numSamples > maxBlockSize || numSamples > buffer.getNumSamples())
        return;

    // MicroShift first, so that the rooms hear the widened voice.
    processMicroShift (buffer, channels, numSamples, params);
    processSpace (buffer, channels, numSamples, params);
}

void WidthSpaceDSP::prepareSpace()
{
    // Two wet scratch buffers: index 0 renders the current room, index 1 the outgoing one during a
    // crossfade.
    for (auto& wet : roomWetBuffers)
        wet.setSize (2, maxBlockSize);

    for (size_t room = 0; room < rooms.size(); ++room)
    {
        const auto& definition = roomDefinitions[room];
        shareDesign (roomHighPass[room], ArrayDesign::makeHighPass (sampleRate, cornerHz (definition.highPassHz)));
        shareDesign (roomLowPass[room], ArrayDesign::makeLowPass (sampleRate, cornerHz (definition.lowPassHz)));

        auto& path = rooms[room];
        // Tap ring of 60 ms plus 4 samples (2884 at 48 kHz); the stretch logic in processRoomPath
        // needs it longer than the longest tap.
        path.tapBuffer.setSize (1, (int) (0.06 * sampleRate) + 4);
        // Every line reads and writes within this length, sized from lineMs[3], so each line
        // length has to fit in it.
        path.lineBuffer.setSize (4, (int) ((double) definition.lineMs[3] * sampleRate * 0.001) + 4);
        for (size_t i = 0; i < path.lineLength.size(); ++i)
            path.lineLength[i] = std::max (2, samplesForMs (definition.lineMs[i], sampleRate));

        roomLevelTrim[room] = definition.levelTrim;
    }

    spaceEnable.reset (sampleRate, spaceEnableSeconds);
    roomAmount.reset (sampleRate, roomAmountSeconds);
    roomCrossfade.reset (sampleRate, roomCrossfadeSeconds);
    roomTiltDb.reset (sampleRate, roomTiltSeconds);

    // Flat until the first block designs the tilt.
    shareDesign (roomTiltLowShelf, ArrayDesign::makeLowShelf (sampleRate, cornerHz (tiltLowShelfHz), tiltShelfQ, 1.0f));
    shareDesign (roomTiltHighShelf,
                 ArrayDesign::makeHighShelf (sampleRate, cornerHz (tiltHighShelfHz), tiltShelfQ, 1.0f));
}

void WidthSpaceDSP::resetSpace (const WidthSpaceDSP::Settings& params) noexcept
{
    for (auto& wet : roomWetBuffers)
        wet.clear();
    for (int room = 0; room < (int) rooms.size(); ++room)
        resetRoomPath (room);

    // The smoothers jump straight to the settings, so no ramp plays after a reset.
    spaceEnable.setCurrentAndTargetValue (spaceEnableTarget (params));
    roomAmount.setCurrentAndTargetValue (roomAmountTarget (params));
    roomTiltDb.setCurrentAndTargetValue (roomTiltTarget (params));
    roomCrossfade.setCurrentAndTargetValue (1.0f);

    currentRoom = previousRoom = targetRoom = roomOf (params);

    // The next block designs the tilt anew.
    for (auto* shelves : { &roomTiltLowShelf, &roomTiltHighShelf })
        for (auto& filter : *shelves)
            filter.reset();
    // NaN compares unequal to every tilt, which forces the next block to design the shelves.
    roomTiltDesignedDb = std::numeric_limits<float>::quiet_NaN();

    // Matches the idle test in processSpaceBody, so a reset in the off state does not clear the
    // rooms again on the first block.
    roomsIdle = spaceEnable.getCurrentValue() <= 0.0f || roomAmount.getCurrentValue() <= 0.0f;
}

void WidthSpaceDSP::resetRoomPath (int room) noexcept
{
    room = juce::jlimit (0, 2, room);
    auto& path = rooms[(size_t) room];
    path.tapBuffer.clear();
    path.lineBuffer.clear();
    path.linePos.fill (0);
    path.dampState.fill (0.0f);
    path.tapWritePos = 0;

    for (auto& filter : roomHighPass[(size_t) room])
        filter.reset();
    for (auto& filter : roomLowPass[(size_t) room])
        filter.reset();
}

void WidthSpaceDSP::processRoomPath (int room, juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                     int numChannels, int numSamples) noexcept
{
    const int channels = std::min ({ numChannels, 2, input.getNumChannels(), output.getNumChannels() });
    const int n = std::min ({ numSamples, input.getNumSamples(), output.getNumSamples() });

    // Only the part this call renders is cleared: a whole scratch buffer per call would cost more
    // than the room itself in one-sample blocks.
    if (n <= 0 || channels <= 0)
    {
        // With nothing to render the whole wet buffer is cleared, so the caller never reads stale
        // samples.
        output.clear();
        return;
    }
    // Channels the room does not render (the right one for a mono input) are zeroed over the
    // rendered part.
    for (int ch = channels; ch < output.getNumChannels(); ++ch)
        output.clear (ch, 0, n);

    room = juce::jlimit (0, 2, room);
    const auto& definition = roomDefinitions[(size_t) room];
    auto& path = rooms[(size_t) room];

    const int ringLength = path.tapBuffer.getNumSamples();
    std::array<int, 5> tapDelay {};
    for (size_t j = 0; j < tapDelay.size(); ++j)
        tapDelay[j] = samplesForMs (definition.tapMs[j], sampleRate);
    // The longest tap bounds each stretch below.
    const int longestTap = *std::max_element (tapDelay.begin(), tapDelay.end());

    float* ring = path.tapBuffer.getWritePointer (0);
    std::array<float*, 4> line {};
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = path.lineBuffer.getWritePointer ((int) i);

    const float* inLeft = input.getReadPointer (0);
    const float* inRight = channels > 1 ? input.getReadPointer (1) : nullptr;
    float* outLeft = output.getWritePointer (0);
    float* outRight = channels > 1 ? output.getWritePointer (1) : nullptr;

    // The mix is a 4×4 matrix of ±1 with orthogonal rows of length 2; the 0.5 makes it
    // orthonormal, so `feedback` alone sets the loop gain.
    const float f = 0.5f * definition.feedback;
    const float damping = definition.damping;
    const float width = definition.width;
    const float tailGain = definition.tailGain;

    // The network's four lines as four lanes: the damping, and the orthogonal mix as a sum in the
    // scalar order, ((s0 +- s1) +- s2) +- s3, with each sign a multiply by +-1 (exact).
    using dsp::Lanes;
    const Lanes toMix1 { 1.0f, -1.0f, 1.0f, -1.0f }, toMix2 { 1.0f, 1.0f, -1.0f, -1.0f }, toMix3 { 1.0f, -1.0f, -1.0f, 1.0f };
    // Input feed into the four lines, with alternating signs.
    const Lanes fromInput { 0.22f, -0.18f, 0.22f, -0.18f };
    Lanes dampState { path.dampState[0], path.dampState[1], path.dampState[2], path.dampState[3] };

    // Positions are worked on in locals and stored back once after the loop.
    auto linePos = path.linePos;
    int writePos = path.tapWritePos;

    // In stretches where no ring or line wraps (and no tap reads a place this stretch writes),
    // so that every read and write moves on by one without a test, and the input and the taps
    // go four samples at a time.
    constexpr int stretch = 64;
    alignas (16) float mono[stretch] = {}, tapLefts[stretch] = {}, tapRights[stretch] = {};
    for (int start = 0; start < n;)
    {
        // A stretch ends before the write wraps, and it is never longer than ringLength -
        // longestTap, so the write cannot overrun old samples that a wrapped tap has yet to read.
        int m = std::min ({ n - start, stretch, ringLength - writePos, ringLength - longestTap });
        std::array<int, 5> tapPos {};
        for (size_t j = 0; j < tapDelay.size(); ++j)
        {
            // Each tap reads tapDelay samples behind the write, wrapped into the ring.
            tapPos[j] = writePos - tapDelay[j] < 0 ? writePos - tapDelay[j] + ringLength : writePos - tapDelay[j];
            // The stretch also ends where any tap's read would wrap.
            m = std::min (m, ringLength - tapPos[j]);
        }
        // And where any line position would wrap, so the sample loop needs no index tests.
        for (size_t i = 0; i < 4; ++i)
            m = std::min (m, path.lineLength[i] - linePos[i]);

        // Stereo input is summed to mono at half level; the rooms are fed one signal.
        for (int k = 0; k < m; ++k)
            mono[k] = inRight != nullptr ? (inLeft[start + k] + inRight[start + k]) * 0.5f : inLeft[start + k];
        // The stretch is written before the taps read, so a tap shorter than the stretch picks up
        // samples written in this same stretch.
        std::memcpy (ring + writePos, mono, sizeof (float) * (size_t) m);
        int k = 0;
        // Four samples at a time across all five taps; the loop below finishes the remainder one
        // sample at a time.
        for (; k + 4 <= m; k += 4)
        {
            Lanes left {}, right {};
            for (size_t j = 0; j < tapDelay.size(); ++j)
            {
                const Lanes tap = dsp::loadFloats<Lanes> (ring + tapPos[j] + k);
                left += tap * definition.tapGainLeft[j];
                right += tap * definition.tapGainRight[j];
            }
            dsp::storeFloats (tapLefts + k, left);
            dsp::storeFloats (tapRights + k, right);
        }
        for (; k < m; ++k)
        {
            float left = 0.0f, right = 0.0f;
            for (size_t j = 0; j < tapDelay.size(); ++j)
            {
                left += ring[tapPos[j] + k] * definition.tapGainLeft[j];
                right += ring[tapPos[j] + k] * definition.tapGainRight[j];
            }
            tapLefts[k] = left;
            tapRights[k] = right;
        }

        float* at[4] = { line[0] + linePos[0], line[1] + linePos[1], line[2] + linePos[2], line[3] + linePos[3] };
        for (k = 0; k < m; ++k)
        {
            const float x = mono[k];
            const Lanes d { at[0][k], at[1][k], at[2][k], at[3][k] };
            // One-pole damping on each line's output: damping 0 passes it unchanged, and values
            // towards 1 darken it more.
            dampState = damping * dampState + (1.0f - damping) * d;
            const Lanes s = dampState;

            // Written back where it was read, so each line delays by exactly its length.
            const Lanes s0 = __builtin_shufflevector (s, s, 0, 0, 0, 0), s1 = __builtin_shufflevector (s, s, 1, 1, 1, 1);
            const Lanes s2 = __builtin_shufflevector (s, s, 2, 2, 2, 2), s3 = __builtin_shufflevector (s, s, 3, 3, 3, 3);
            const Lanes mixed = ((s0 + s1 * toMix1) + s2 * toMix2) + s3 * toMix3;
            // Feedback mix plus the mono input, written into the four lines.
            const Lanes written = f * mixed + fromInput * x;
            for (int i = 0; i < 4; ++i)
                at[i][k] = written[i];

            const float left = tailGain * (d[0] + d[2]) + tapLefts[k];
            const float right = tailGain * (d[1] + d[3]) + tapRights[k];
            const float mid = (left + right) * 0.5f;
            // Width 1 keeps left and right as they are; width 0 gives both the mid.
            const float side = (left - right) * 0.5f * width;
            outLeft[start + k] = mid + side;
            if (outRight != nullptr)
                outRight[start + k] = mid - side;
        }

        // Because m was cut at every wrap point, a position can reach its length exactly but never
        // pass it.
        for (size_t i = 0; i < 4; ++i)
            if ((linePos[i] += m) == path.lineLength[i])
                linePos[i] = 0;
        if ((writePos += m) == ringLength)
            writePos = 0;
        start += m;
    }

    // State goes back to the path for the next call.
    path.linePos = linePos;
    for (size_t i = 0; i < 4; ++i)
        path.dampState[i] = dampState[i];
    path.tapWritePos = writePos;
}

// The crossfade restarts from 0 and ramps to 1 over 0.12 s.
void WidthSpaceDSP::startRoomChange() noexcept
{
    // The incoming room starts from silence; the outgoing one keeps running so its tail fades out.
    previousRoom = currentRoom;
    currentRoom = targetRoom;
    resetRoomPath (currentRoom);
    roomCrossfade.setCurrentAndTargetValue (0.0f);
    roomCrossfade.setTargetValue (1.0f);
}

void WidthSpaceDSP::processSpace (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const WidthSpaceDSP::Settings& params) noexcept
{
    ORLISK_SIMD_CALL (processSpaceOn, (buffer, numChannels, numSamples, params));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void WidthSpaceDSP::processSpaceBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                                    int numSamples,
                                                                    const WidthSpaceDSP::Settings& params) noexcept
{
    spaceEnable.setTargetValue (spaceEnableTarget (params));
    roomAmount.setTargetValue (roomAmountTarget (params));
    roomTiltDb.setTargetValue (roomTiltTarget (params));

    // The tilt follows its ramp once per block: "brighter" above 0 dB, "darker" below.
    // A tilt that holds still keeps the design it has.
    if (const float tilt = roomTiltDb.skip (numSamples); tilt != roomTiltDesignedDb)
    {
        redesignInPlace (roomTiltLowShelf,
                         ArrayDesign::makeLowShelf (sampleRate, cornerHz (tiltLowShelfHz), tiltShelfQ,
                                                    dsp::exactGainFromDb (-0.5f * tilt)));
        redesignInPlace (roomTiltHighShelf,
                         ArrayDesign::makeHighShelf (sampleRate, cornerHz (tiltHighShelfHz), tiltShelfQ,
                                                     dsp::exactGainFromDb (0.5f * tilt)));
        roomTiltDesignedDb = tilt;
    }

    targetRoom = roomOf (params);

    // Idle once the switch or the amount has finished ramping to 0; while either still ramps, the
    // room keeps playing out.
    const bool idle = (! spaceEnable.isSmoothing() && spaceEnable.getTargetValue() <= 0.0f)
                      || (! roomAmount.isSmoothing() && roomAmount.getTargetValue() <= 0.0f);
    if (idle)
    {
        currentRoom = previousRoom = targetRoom;
        roomCrossfade.setCurrentAndTargetValue (1.0f);
        // Rooms and shelves are cleared once when idle begins, not on every idle block.
        if (! roomsIdle)
        {
            for (int room = 0; room < (int) rooms.size(); ++room)
                resetRoomPath (room);
            // The tilt shelves still hold the last of the room: cleared too, so that the room
            // comes back from silence.
            for (auto* shelves : { &roomTiltLowShelf, &roomTiltHighShelf })
                for (auto& shelf : *shelves)
                    shelf.reset();
            roomsIdle = true;
        }
        return;
    }

    if (roomsIdle)
    {
        // Only the current room is cleared here; the others were cleared when idle began.
        resetRoomPath (currentRoom);
        roomsIdle = false;
    }

    // A room picked while a crossfade runs waits for it to end (see the end of this block).
    if (targetRoom != currentRoom && ! roomCrossfade.isSmoothing())
        startRoomChange();

    const bool crossfading = previousRoom != currentRoom;
    processRoomPath (currentRoom, roomWetBuffers[0], buffer, numChannels, numSamples);
    if (crossfading)
        processRoomPath (previousRoom, roomWetBuffers[1], buffer, numChannels, numSamples);

    const auto current = (size_t) currentRoom;
    const auto previous = (size_t) previousRoom;
    const float currentTrim = roomLevelTrim[current];
    const float previousTrim = roomLevelTrim[previous];

    // The level moves per sample only while the amount or the switch ramps.
    const bool levelRamps = roomAmount.isSmoothing() || spaceEnable.isSmoothing();
    // Without a ramp, the target values equal the current ones, so this level holds for the whole
    // block.
    float level = roomLevel (roomAmount.getTargetValue()) * spaceEnable.getTargetValue();

    float* out[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    // Channel 1 of each wet buffer is valid even for a mono block: processRoomPath zeroes it.
    const float* wetCurrent[2] = { roomWetBuffers[0].getReadPointer (0), roomWetBuffers[0].getReadPointer (1) };
    const float* wetPrevious[2] = { roomWetBuffers[1].getReadPointer (0), roomWetBuffers[1].getReadPointer (1) };

    if (! crossfading)
    {
        // The usual case: both channels' filters as one pair of doubles (a mono block uses the left).
        dsp::BiquadPair highPass, lowPass, lowShelf, highShelf;
        // Loads both channels' filter states into one pair, so a single pass runs both channels.
        highPass.loadPair (roomHighPass[current][0], roomHighPass[current][1]);
        lowPass.loadPair (roomLowPass[current][0], roomLowPass[current][1]);
        lowShelf.loadPair (roomTiltLowShelf[0], roomTiltLowShelf[1]);
        highShelf.loadPair (roomTiltHighShelf[0], roomTiltHighShelf[1]);
        const auto wetAt = [&] (int k) {
            return dsp::DoubleLanes { wetCurrent[0][k], numChannels > 1 ? wetCurrent[1][k] : 0.0f };
        };
        if constexpr (target == dsp::simd::Target::avx2)
        {
            // Two filters at a time in one bank (dsp::runInSeries), in stretches: the trimmed
            // band-limited room, then the tilt.
            constexpr int stretch = 64;
            dsp::DoubleLanes trimmed[stretch];
            float levels[stretch];
            for (int start = 0; start < numSamples; start += stretch)
            {
                const int m = std::min (stretch, numSamples - start);
                for (int k = 0; k < m; ++k)
                {
                    // Levels for the stretch are computed up front, because the output callback
                    // only indexes into them.
                    if (levelRamps)
                        level = roomLevel (roomAmount.getNextValue()) * spaceEnable.getNextValue();
                    levels[k] = level;
                }
                dsp::runInSeries (
                    highPass, lowPass, m, [&] (int k) { return wetAt (start + k); },
                    [&] (int k, dsp::DoubleLanes y) { trimmed[k] = y * (double) currentTrim; });
                dsp::runInSeries (
                    lowShelf, highShelf, m, [&] (int k) { return trimmed[k]; },
                    [&] (int k, dsp::DoubleLanes y) {
                        out[0][start + k] += (float) y[0] * levels[k];
                        if (numChannels > 1)
                            out[1][start + k] += (float) y[1] * levels[k];
                    });
            }
        }
        else
        {
            // Same chain sample by sample: high-pass, low-pass, trim, low shelf, high shelf,
            // level.
            for (int k = 0; k < numSamples; ++k)
            {
                if (levelRamps)
                    level = roomLevel (roomAmount.getNextValue()) * spaceEnable.getNextValue();
                const dsp::DoubleLanes y =
                    highShelf.process (lowShelf.process (lowPass.process (highPass.process (wetAt (k))) * (double) currentTrim));
                out[0][k] += (float) y[0] * level;
                if (numChannels > 1)
                    out[1][k] += (float) y[1] * level;
            }
        }
        // A mono block leaves the right channel's filters as they were.
        dsp::Biquad unused[4];
        const bool stereo = numChannels > 1;
        highPass.storePair (roomHighPass[current][0], stereo ? roomHighPass[current][1] : unused[0]);
        lowPass.storePair (roomLowPass[current][0], stereo ? roomLowPass[current][1] : unused[1]);
        lowShelf.storePair (roomTiltLowShelf[0], stereo ? roomTiltLowShelf[1] : unused[2]);
        highShelf.storePair (roomTiltHighShelf[0], stereo ? roomTiltHighShelf[1] : unused[3]);
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
        {
            const float xf = crossfading ? roomCrossfade.getNextValue() : 1.0f;
            if (levelRamps)
                level = roomLevel (roomAmount.getNextValue()) * spaceEnable.getNextValue();

            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                // During a crossfade each room runs through its own band-limiting filters, one
                // float sample at a time.
                float a = roomLowPass[current][c].processSample (roomHighPass[current][c].processSample (wetCurrent[c][k]))
                          * currentTrim;
                if (crossfading)
                {
                    const float b = roomLowPass[previous][c].processSample (
                                        roomHighPass[previous][c].processSample (wetPrevious[c][k]))
                                    * previousTrim;
                    // Linear blend: with xf at 0.25 the output is 0.75 of the outgoing room and
                    // 0.25 of the incoming one.
                    a = b + (a - b) * xf;
                }
                // The tilt runs once, after the blend, so both rooms share one pair of shelves.
                out[c][k] += roomTiltHighShelf[c].processSample (roomTiltLowShelf[c].processSample (a)) * level;
            }
        }
    }

    // When the crossfade has finished, the outgoing room stops being rendered, and a room picked
    // meanwhile starts its own change.
    if (! roomCrossfade.isSmoothing())
    {
        previousRoom = currentRoom;
        if (targetRoom != currentRoom)
            startRoomChange();
    }
}

ORLISK_SIMD_DEFINE_PER_TARGET (WidthSpaceDSP, processSpaceOn, processSpaceBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples,
                     const WidthSpaceDSP::Settings& params),
                    (buffer, numChannels, numSamples, params))

} // namespace orlisk
