// SPDX-License-Identifier: GPL-3.0-or-later
// MicroShift: two slightly detuned copies of the voice, left down and right up, each from a
// dual-head delay-line pitch shifter, filtered so the lows stay mono, and added to the dry voice.

#include "WidthSpaceDSP.h"

#include "dsp/Decibels.h"

#include "dsp/BiquadLanes.h"
#include "dsp/LanesMath.h"

#include <algorithm>
#include <cmath>

namespace orlisk
{
namespace
{
using ArrayDesign = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr double spreadSeconds = 0.05;
constexpr double enableSeconds = 0.05;
constexpr double modeGlideSeconds = 0.08;
constexpr double tiltSeconds = 0.08;

constexpr float highPassHz = 220.0f;
constexpr float lowPassHz = 9000.0f;
constexpr float lowShelfHz = 600.0f;
constexpr float highShelfHz = 3500.0f;
constexpr float shelfQ = 0.7f;

constexpr float wetScale = 0.32f;    // wet gain at 100 % spread, before the mode's own gain
constexpr float windowSeconds = 0.02f; // travel of each head between its two delay extremes

float spreadTarget (const WidthSpaceDSP::Settings& params) noexcept
{
    return juce::jlimit (0.0f, 1.0f, params.spread / 100.0f);
}
float enableTarget (const WidthSpaceDSP::Settings& params) noexcept { return params.microShift ? 1.0f : 0.0f; }
float tiltTarget (const WidthSpaceDSP::Settings& params) noexcept
{
    return juce::jlimit (-9.0f, 9.0f, params.widthTilt);
}
const WidthModeDefinition& modeOf (const WidthSpaceDSP::Settings& params) noexcept
{
    return widthModeDefinitions[(size_t) juce::jlimit (0, 2, params.microShiftMode)];
}

// Linear interpolation at a fractional position behind the write position of a ring.
// Four reads of the line between its samples, at positions within one length behind the start.
dsp::Lanes readRing (const float* ring, int length, dsp::Lanes pos) noexcept
{
    pos = pos < 0.0f ? pos + (float) length : pos;
    dsp::IntLanes i0 = __builtin_convertvector (pos, dsp::IntLanes);
    const dsp::Lanes frac = pos - __builtin_convertvector (i0, dsp::Lanes);
    i0 = i0 >= length ? i0 - length : i0;
    const dsp::IntLanes i1 = i0 + 1 == length ? dsp::IntLanes {} : i0 + 1;
    dsp::Lanes r0, r1;
    for (int lane = 0; lane < 4; ++lane)
    {
        r0[lane] = ring[i0[lane]];
        r1[lane] = ring[i1[lane]];
    }
    return r0 + (r1 - r0) * frac;
}

// The read speed of a head shifted by some cents, as the phase step per sample over the window:
// the delay changes by |1 - ratio| samples per sample.
float phaseStep (float cents, float window) noexcept
{
    return std::abs (1.0f - std::exp2 (cents / 1200.0f)) / window;
}
} // namespace

void WidthSpaceDSP::prepareMicroShift()
{
    // 70 ms holds the longest read, 23 ms base delay plus the 20 ms window, at every rate.
    microShiftBuffer.setSize (1, (int) std::ceil (0.07 * sampleRate) + 4);

    shareDesign (microShiftHighPass, ArrayDesign::makeHighPass (sampleRate, cornerHz (highPassHz)));
    shareDesign (microShiftLowPass, ArrayDesign::makeLowPass (sampleRate, cornerHz (lowPassHz)));
    shareDesign (microShiftLowShelf, ArrayDesign::makeLowShelf (sampleRate, cornerHz (lowShelfHz), shelfQ, 1.0f));
    shareDesign (microShiftHighShelf, ArrayDesign::makeHighShelf (sampleRate, cornerHz (highShelfHz), shelfQ, 1.0f));

    spreadAmount.reset (sampleRate, spreadSeconds);
    microShiftEnable.reset (sampleRate, enableSeconds);
    for (auto& s : headDelayMs)
        s.reset (sampleRate, modeGlideSeconds);
    for (auto& s : headCents)
        s.reset (sampleRate, modeGlideSeconds);
    modeWetGain.reset (sampleRate, modeGlideSeconds);
    widthTiltDb.reset (sampleRate, tiltSeconds);
}

void WidthSpaceDSP::resetMicroShift (const WidthSpaceDSP::Settings& params) noexcept
{
    microShiftBuffer.clear();
    microShiftWritePos = 0;
    microShiftPhase = { 0.0f, 0.5f };
    for (auto* filters : { &microShiftHighPass, &microShiftLowPass, &microShiftLowShelf, &microShiftHighShelf })
        for (auto& filter : *filters)
            filter.reset();
    // The next block designs the tilt anew.
    widthTiltDesignedDb = std::numeric_limits<float>::quiet_NaN();

    const auto& mode = modeOf (params);
    spreadAmount.setCurrentAndTargetValue (spreadTarget (params));
    microShiftEnable.setCurrentAndTargetValue (enableTarget (params));
    headDelayMs[0].setCurrentAndTargetValue (mode.leftDelayMs);
    headDelayMs[1].setCurrentAndTargetValue (mode.rightDelayMs);
    headCents[0].setCurrentAndTargetValue (mode.leftCents);
    headCents[1].setCurrentAndTargetValue (mode.rightCents);
    modeWetGain.setCurrentAndTargetValue (mode.wetGain);
    widthTiltDb.setCurrentAndTargetValue (tiltTarget (params));
}

void WidthSpaceDSP::processMicroShift (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const WidthSpaceDSP::Settings& params) noexcept
{
    ORLISK_SIMD_CALL (processMicroShiftOn, (buffer, numChannels, numSamples, params));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void WidthSpaceDSP::processMicroShiftBody (juce::AudioBuffer<float>& buffer,
                                                                         int numChannels, int numSamples,
                                                                         const WidthSpaceDSP::Settings& params) noexcept
{
    // A mode change glides the delays, the cents and the wet gain together.
    const auto& mode = modeOf (params);
    spreadAmount.setTargetValue (spreadTarget (params));
    microShiftEnable.setTargetValue (enableTarget (params));
    headDelayMs[0].setTargetValue (mode.leftDelayMs);
    headCents[0].setTargetValue (mode.leftCents);
    headDelayMs[1].setTargetValue (mode.rightDelayMs);
    headCents[1].setTargetValue (mode.rightCents);
    modeWetGain.setTargetValue (mode.wetGain);
    widthTiltDb.setTargetValue (tiltTarget (params));

    // The tilt follows its ramp once per block: mostly a lift of the highs above 0 dB.
    // A tilt that holds still keeps the design it has.
    if (const float tilt = widthTiltDb.skip (numSamples); tilt != widthTiltDesignedDb)
    {
        redesignInPlace (microShiftLowShelf, ArrayDesign::makeLowShelf (sampleRate, cornerHz (lowShelfHz), shelfQ,
                                                                        dsp::exactGainFromDb (-0.25f * tilt)));
        redesignInPlace (microShiftHighShelf, ArrayDesign::makeHighShelf (sampleRate, cornerHz (highShelfHz), shelfQ,
                                                                          dsp::exactGainFromDb (0.75f * tilt)));
        widthTiltDesignedDb = tilt;
    }

    const int channels = std::min (numChannels, 2);
    const float rate = (float) sampleRate;
    const float window = rate * windowSeconds;
    const float msToSamples = rate * 0.001f;
    const int length = microShiftBuffer.getNumSamples();
    float* line = microShiftBuffer.getWritePointer (0);
    float* out[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Values that move per sample only while their smoothers glide; otherwise fixed for the block.
    std::array<bool, 2> delayGlides {}, centsGlides {};
    std::array<float, 2> delay {}, step {};
    std::array<bool, 2> up {};
    for (size_t c = 0; c < 2; ++c)
    {
        delayGlides[c] = headDelayMs[c].isSmoothing();
        centsGlides[c] = headCents[c].isSmoothing();
        delay[c] = headDelayMs[c].getTargetValue() * msToSamples;
        step[c] = phaseStep (headCents[c].getTargetValue(), window);
        up[c] = headCents[c].getTargetValue() >= 0.0f;
    }
    const bool gainRamps = spreadAmount.isSmoothing() || microShiftEnable.isSmoothing() || modeWetGain.isSmoothing();
    float gain = spreadAmount.getTargetValue() * wetScale * microShiftEnable.getTargetValue()
                 * modeWetGain.getTargetValue();

    int writePos = microShiftWritePos;

    // Switched off (or at no spread) and settled, the copies would be added at zero gain: the line
    // and the heads keep moving, so that switching on starts from the present voice, and the
    // filters rest, to start from silence under the 50 ms fade-in.
    if (! gainRamps && gain == 0.0f)
    {
        for (size_t c = 0; c < 2; ++c)
            for (auto* filter : { &microShiftHighPass[c], &microShiftLowPass[c], &microShiftLowShelf[c], &microShiftHighShelf[c] })
                filter->reset();
        for (int k = 0; k < numSamples; ++k)
        {
            line[writePos] = channels > 1 ? (out[0][k] + out[1][k]) * 0.5f : out[0][k];
            for (size_t c = 0; c < (size_t) channels; ++c)
            {
                if (delayGlides[c])
                    headDelayMs[c].getNextValue();
                if (centsGlides[c])
                    step[c] = phaseStep (headCents[c].getNextValue(), window);
                float p = microShiftPhase[c] + step[c];
                microShiftPhase[c] = p >= 1.0f ? p - 1.0f : p;
            }
            if (++writePos == length)
                writePos = 0;
        }
        microShiftWritePos = writePos;
        return;
    }

    // The filters of both copies step together, a channel per lane.
    dsp::BiquadPair highPass, lowPass, lowShelf, highShelf;
    highPass.loadPair (microShiftHighPass[0], microShiftHighPass[1]);
    lowPass.loadPair (microShiftLowPass[0], microShiftLowPass[1]);
    lowShelf.loadPair (microShiftLowShelf[0], microShiftLowShelf[1]);
    highShelf.loadPair (microShiftHighShelf[0], microShiftHighShelf[1]);

    // One sample's two copies (before the filters); moves the line and the heads on.
    const auto copiesAt = [&] (int k) __attribute__ ((always_inline))
    {
        // The mono sum is taken before anything is added at this sample.
        line[writePos] = channels > 1 ? (out[0][k] + out[1][k]) * 0.5f : out[0][k];

        if (gainRamps)
            gain = spreadAmount.getNextValue() * wetScale * microShiftEnable.getNextValue()
                   * modeWetGain.getNextValue();

        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            if (delayGlides[c])
                delay[c] = headDelayMs[c].getNextValue() * msToSamples;
            if (centsGlides[c])
            {
                const float cents = headCents[c].getNextValue();
                step[c] = phaseStep (cents, window);
                up[c] = cents >= 0.0f;
            }
        }

        // Lanes: head A of the left and right copy, then head B of each, half a cycle later.
        const float p0 = microShiftPhase[0], p1 = microShiftPhase[1];
        const dsp::Lanes heads { p0, p1, p0 + 0.5f >= 1.0f ? p0 - 0.5f : p0 + 0.5f, p1 + 0.5f >= 1.0f ? p1 - 0.5f : p1 + 0.5f };
        // Pitch up needs a shrinking delay, pitch down a growing one.
        const dsp::IntLanes upwards { -(int) up[0], -(int) up[1], -(int) up[0], -(int) up[1] };
        const dsp::Lanes ramps = upwards != 0 ? 1.0f - heads : heads;
        const dsp::Lanes delays { delay[0], delay[1], delay[0], delay[1] };
        const dsp::Lanes reads = readRing (line, length, (float) writePos - (ramps * window + delays));
        const dsp::Lanes sampleA = reads;
        const dsp::Lanes sampleB { reads[2], reads[3], reads[2], reads[3] };
        const dsp::Lanes phase = heads;

        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            float p = microShiftPhase[c] + step[c];
            if (p >= 1.0f)
                p -= 1.0f;
            microShiftPhase[c] = p;
        }

        // Squared-sine windows, each silent where its head's delay jumps. Half a cycle apart
        // they are complementary: sin^2 (pi (p + 1/2)) = 1 - sin^2 (pi p).
        const dsp::Lanes sinA = dsp::sinPiLanes (phase);
        const dsp::Lanes weightA = sinA * sinA;
        const dsp::Lanes copies = sampleA * weightA + sampleB * (1.0f - weightA);

        if (++writePos == length)
            writePos = 0;
        return dsp::DoubleLanes { copies[0], copies[1] };
    };

    if constexpr (target == dsp::simd::Target::avx2)
    {
        // In stretches: the copies, then their filters two at a time in one bank (dsp::runInSeries).
        // The copies read only the line, which holds the voice before anything is added.
        constexpr int stretch = 64;
        dsp::DoubleLanes copies[stretch], band[stretch];
        float gains[stretch];
        for (int start = 0; start < numSamples; start += stretch)
        {
            const int m = std::min (stretch, numSamples - start);
            for (int k = 0; k < m; ++k)
            {
                copies[k] = copiesAt (start + k);
                gains[k] = gain;
            }
            dsp::runInSeries (
                highPass, lowPass, m, [&] (int k) { return copies[k]; }, [&] (int k, dsp::DoubleLanes y) { band[k] = y; });
            dsp::runInSeries (
                lowShelf, highShelf, m, [&] (int k) { return band[k]; },
                [&] (int k, dsp::DoubleLanes y) {
                    for (int c = 0; c < channels; ++c)
                        out[c][start + k] += (float) y[c] * gains[k];
                });
        }
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
        {
            const dsp::DoubleLanes y =
                highShelf.process (lowShelf.process (lowPass.process (highPass.process (copiesAt (k)))));
            for (int c = 0; c < channels; ++c)
                out[c][k] += (float) y[c] * gain;
        }
    }

    microShiftWritePos = writePos;
    if (channels > 1)
    {
        highPass.storePair (microShiftHighPass[0], microShiftHighPass[1]);
        lowPass.storePair (microShiftLowPass[0], microShiftLowPass[1]);
        lowShelf.storePair (microShiftLowShelf[0], microShiftLowShelf[1]);
        highShelf.storePair (microShiftHighShelf[0], microShiftHighShelf[1]);
    }
    else
    {
        // Mono: only the left copy ran; the right filters keep their state.
        dsp::Biquad unused;
        highPass.storePair (microShiftHighPass[0], unused);
        lowPass.storePair (microShiftLowPass[0], unused);
        lowShelf.storePair (microShiftLowShelf[0], unused);
        highShelf.storePair (microShiftHighShelf[0], unused);
    }
}

ORLISK_SIMD_DEFINE_PER_TARGET (WidthSpaceDSP, processMicroShiftOn, processMicroShiftBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples,
                     const WidthSpaceDSP::Settings& params),
                    (buffer, numChannels, numSamples, params))

} // namespace orlisk
