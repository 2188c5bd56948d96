// SPDX-License-Identifier: GPL-3.0-or-later
#include "DensityDSP.h"

#include "dsp/Decibels.h"

#include "dsp/BiquadLanes.h"
#include "dsp/LanesMath.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace orlisk
{
namespace
{
constexpr double rampSeconds = 0.05;

using Coefficients = juce::dsp::IIR::Coefficients<double>;

int profileIndex (const DensityDSP::Settings& params) noexcept
{
    return juce::jlimit (0, DensityDSP::numProfiles - 1, params.colorType);
}

float amountOf (float percent) noexcept { return juce::jlimit (0.0f, 1.0f, percent / 100.0f); }

float enableOf (const DensityDSP::Settings& params) noexcept { return params.densityEnabled ? 1.0f : 0.0f; }

using dsp::simd::Target;
using dsp::loadFloats;
using dsp::storeFloats;

template <Target target>
using Floats = dsp::FloatLanesOf<target>;

// Every shaper has unit slope at zero, so small signals keep their level. The biased tanh is
// shifted and rescaled so that it passes through zero with slope 1. Several samples of both
// channels at once.
template <typename V>
V shape (const DensityDSP::Profile& p, const DensityDSP::ShaperConstants& k, V u) noexcept
{
    switch (p.shape)
    {
        case 1:
            return (dsp::tanhOf (p.drive * u + p.bias) - k.tanhBias) * k.biasedScale;
        case 2:
            return dsp::atanOf (p.drive * u) / p.drive;
        case 3:
        {
            const V v = dsp::tanhOf (p.drive * u) / p.drive;
            return v - 0.035f * v * v * v;
        }
        default:
            return dsp::tanhOf (p.drive * u) / p.drive;
    }
}

// Samples the stage works through at a time: the colour chain pass by pass, then the glue.
constexpr int runLength = 64;

// One profile's chain for both channels at once, a channel per lane: the filters step together,
// the shaper takes each lane on its own. Loaded from the channels' filters for a block and stored
// back after it.
struct LaneChain
{
    dsp::BiquadPair highPass, tone, dcBlock, lowPass;

    void load (const std::array<DensityDSP::ProfileChannel, 2>& chains) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& c = chains[(size_t) ch];
            load (highPass, c.highPass, ch);
            load (tone, c.tone, ch);
            load (dcBlock, c.dcBlock, ch);
            load (lowPass, c.lowPass, ch);
        }
    }

    void store (std::array<DensityDSP::ProfileChannel, 2>& chains, int channels) const noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& c = chains[(size_t) ch];
            store (highPass, c.highPass, ch);
            store (tone, c.tone, ch);
            store (dcBlock, c.dcBlock, ch);
            store (lowPass, c.lowPass, ch);
        }
    }

    // Up to runLength samples, pass by pass: each pass keeps its filters in registers (on AVX2 both
    // of a pass in one bank, dsp::runInSeries), and the shaper takes two or four samples of both
    // channels at once. `u` is scratch of 2 runLength floats.
    template <Target target>
    void run (const DensityDSP::Profile& p, const DensityDSP::ShaperConstants& k, const float* const x[2],
              float* const y[2], float* u, int m) noexcept
    {
        using V = Floats<target>;
        constexpr int width = (int) (sizeof (V) / sizeof (float));
        // u holds left, right, left, right ...
        const auto input = [x] (int j) { return dsp::DoubleLanes { x[0][j], x[1][j] }; };
        const auto toU = [u] (int j, dsp::DoubleLanes d) {
            u[2 * j] = (float) d[0];
            u[2 * j + 1] = (float) d[1];
        };
        const auto shaped = [u] (int j) { return dsp::DoubleLanes { u[2 * j], u[2 * j + 1] }; };
        const auto toY = [y] (int j, dsp::DoubleLanes d) {
            y[0][j] = (float) d[0];
            y[1][j] = (float) d[1];
        };
        if constexpr (target == Target::avx2)
            dsp::runInSeries (highPass, tone, m, input, toU);
        else
            for (int j = 0; j < m; ++j)
                toU (j, tone.process (highPass.process (input (j))));
        for (int j = 0; j < 2 * m; j += width)
            storeFloats (u + j, shape (p, k, dsp::clampOf (loadFloats<V> (u + j), -4.0f, 4.0f)));
        if constexpr (target == Target::avx2)
            dsp::runInSeries (dcBlock, lowPass, m, shaped, toY);
        else
            for (int j = 0; j < m; ++j)
                toY (j, lowPass.process (dcBlock.process (shaped (j))));
        // What is not finite (a NaN, an infinity) leaves as silence.
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < m; j += width)
            {
                const V v = loadFloats<V> (y[ch] + j) * p.trim;
                storeFloats (y[ch] + j, dsp::absOf (v) <= FLT_MAX ? v : V {});
            }
    }

private:
    static void load (dsp::BiquadPair& lanes, const dsp::Biquad& filter, int lane) noexcept
    {
        lanes.setLane (lane, filter);
        lanes.s1[lane] = filter.s1;
        lanes.s2[lane] = filter.s2;
    }
    static void store (const dsp::BiquadPair& lanes, dsp::Biquad& filter, int lane) noexcept
    {
        filter.s1 = lanes.s1[lane];
        filter.s2 = lanes.s2[lane];
    }
};

// The glue's static curve: a 6 dB soft knee centred on the threshold, capped at 4 x g dB.
struct GlueCurve
{
    float threshold = -10.0f, slope = 0.0f, cap = 0.0f;
    float kneeStart = 0.0f; // the envelope at the foot of the knee, so that quiet passages need no logarithm

    explicit GlueCurve (float g) noexcept
        : threshold (-10.0f - 14.0f * g),
          slope (g <= 0.0001f ? 0.0f : 1.0f - 1.0f / (1.3f + 0.7f * g)),
          cap (4.0f * g),
          kneeStart (dsp::exactGainFromDb (threshold - 3.0f))
    {
    }

    float reductionDb (float envelope) const noexcept
    {
        if (slope == 0.0f || envelope <= kneeStart)
            return 0.0f;
        // logf, not log10f: the glue comes after every filter of the stage, so a few ulp here stay
        // a few ulp at the output.
        const float level = std::max (-100.0f, std::log (envelope) * 8.68588964f);
        const float over = level - threshold;
        float reduction = 0.0f;
        if (over >= 3.0f)
            reduction = slope * over;
        else if (over > -3.0f)
            reduction = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        return std::min (reduction, cap);
    }

    // The same curve for four or eight envelopes at once.
    template <typename V>
    V reductionDb (V envelope) const noexcept
    {
        if (slope == 0.0f)
            return V {};
        const V level = dsp::logOf (envelope) * 8.68588964f;
        const V over = (level < -100.0f ? V {} - 100.0f : level) - threshold;
        const V knee = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        V reduction = over >= 3.0f ? slope * over : over > -3.0f ? knee : V {};
        reduction = reduction > cap ? V {} + cap : reduction;
        return envelope <= kneeStart ? V {} : reduction;
    }
};

} // namespace

void DensityDSP::prepare (const juce::dsp::ProcessSpec& oversampledSpec)
{
    sampleRate = std::max (oversampledSpec.sampleRate, 1.0);

    for (auto* s : { &colorAmount, &profileCrossfade, &glueAmount, &densityEnable })
        s->reset (sampleRate, rampSeconds);

    profiles = densityProfiles;
    for (int i = 0; i < numProfiles; ++i)
    {
        const auto& p = profiles[(size_t) i];
        // The shaper's own tanh, so that silence comes out as silence to the bit.
        const float tanhBias = dsp::tanhLanes (dsp::Lanes {} + p.bias)[0];
        shaperConstants[(size_t) i] = { tanhBias, 1.0f / (p.drive * (1.0f - tanhBias * tanhBias)) };
        const auto toneGain = dsp::exactGainFromDb ((double) p.toneDb);
        const auto highPass = Coefficients::makeHighPass (sampleRate, p.highPassHz);
        const auto tone = p.toneIsLowShelf ? Coefficients::makeLowShelf (sampleRate, p.toneHz, p.toneQ, toneGain)
                                           : Coefficients::makePeakFilter (sampleRate, p.toneHz, p.toneQ, toneGain);
        const auto lowPass = Coefficients::makeLowPass (sampleRate, std::min (0.45 * sampleRate, (double) p.lowPassHz));
        const auto dcBlock = Coefficients::makeHighPass (sampleRate, 12.0);
        for (auto& channel : profileChannels[(size_t) i])
        {
            channel.highPass.setCoefficients (*highPass);
            channel.tone.setCoefficients (*tone);
            channel.lowPass.setCoefficients (*lowPass);
            channel.dcBlock.setCoefficients (*dcBlock);
        }
    }
    reset();
}

void DensityDSP::reset() noexcept
{
    const auto& params = settings;
    for (auto& channels : profileChannels)
        for (auto& channel : channels)
            channel.reset();

    colorAmount.setCurrentAndTargetValue (amountOf (params.color));
    glueAmount.setCurrentAndTargetValue (amountOf (params.glue));
    densityEnable.setCurrentAndTargetValue (enableOf (params));
    profileCrossfade.setCurrentAndTargetValue (1.0f);

    currentProfile = previousProfile = targetProfile = profileIndex (params);
    glueEnvelope = glueGainReductionDb = glueMeterDb = 0.0f;
}

void DensityDSP::startProfileChangeIfDue() noexcept
{
    if (targetProfile == currentProfile || profileCrossfade.isSmoothing())
        return;

    // The incoming chain starts from rest; the outgoing one keeps its state until the fade ends.
    previousProfile = currentProfile;
    currentProfile = targetProfile;
    for (auto& channel : profileChannels[(size_t) currentProfile])
        channel.reset();
    profileCrossfade.setCurrentAndTargetValue (0.0f);
    profileCrossfade.setTargetValue (1.0f);
}

void DensityDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples));
}

template <Target target>
[[gnu::always_inline]] inline void DensityDSP::processBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                            int numSamples) noexcept
{
    using V = Floats<target>;
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    const auto& params = settings;
    const int channels = std::min (2, numChannels);
    if (channels <= 0 || numSamples <= 0)
        return;

    colorAmount.setTargetValue (amountOf (params.color));
    glueAmount.setTargetValue (amountOf (params.glue));
    densityEnable.setTargetValue (enableOf (params));
    targetProfile = profileIndex (params);
    startProfileChangeIfDue();

    const bool crossfading = profileCrossfade.isSmoothing() && previousProfile != currentProfile;

    // Glue time constants follow this block's target, not the smoothed amount.
    const float g0 = glueAmount.getTargetValue();
    const auto rate = (float) sampleRate;
    const float attack = std::exp (-1.0f / ((30.0f - 18.0f * g0) * 0.001f * rate));
    const float release = std::exp (-1.0f / ((180.0f - 80.0f * g0) * 0.001f * rate));
    const float detectorRise = std::exp (-1.0f / (0.005f * rate));
    const float detectorFall = std::exp (-1.0f / (0.1f * rate));

    auto colorMix = [] (float c) { return c * (1.0f + 0.8f * c); };
    float mix = colorMix (colorAmount.getCurrentValue());
    GlueCurve curve (glueAmount.getCurrentValue());

    const auto& current = profiles[(size_t) currentProfile];
    const auto& previous = profiles[(size_t) previousProfile];
    const auto& currentShaper = shaperConstants[(size_t) currentProfile];
    const auto& previousShaper = shaperConstants[(size_t) previousProfile];
    LaneChain currentChain, previousChain;
    currentChain.load (profileChannels[(size_t) currentProfile]);
    if (crossfading)
        previousChain.load (profileChannels[(size_t) previousProfile]);
    float* io[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    // In runs of up to 64 samples: the colour chain, the ramps, the blend, the detector, then the
    // curve's logarithms and the gains' exponentials several samples at a time, as they depend on
    // nothing but the envelope and the smoothed reduction of their own sample. Only the ramps, the
    // detector and the reduction's smoothing go sample by sample.
    constexpr int run = runLength;
    alignas (32) float dry[2][run] = {}, wet[2][run] = {}, wetPrevious[2][run] = {}, blended[2][run] = {};
    alignas (32) float scratch[2 * run] = {}, mixes[run] = {}, fades[run] = {}, enables[run] = {}, peaks[run] = {};
    alignas (32) float envelopes[run] = {}, reductions[run] = {}, smoothed[run] = {};
    const float* const dryLanes[2] = { dry[0], dry[1] };
    float* const wetLanes[2] = { wet[0], wet[1] };
    float* const wetPreviousLanes[2] = { wetPrevious[0], wetPrevious[1] };
    for (int start = 0; start < numSamples; start += run)
    {
        const int m = std::min (run, numSamples - start);
        for (int ch = 0; ch < channels; ++ch)
            std::memcpy (dry[ch], io[ch] + start, sizeof (float) * (size_t) m);
        currentChain.run<target> (current, currentShaper, dryLanes, wetLanes, scratch, m);
        if (crossfading)
            previousChain.run<target> (previous, previousShaper, dryLanes, wetPreviousLanes, scratch, m);

        for (int j = 0; j < m; ++j)
        {
            if (colorAmount.isSmoothing())
                mix = colorMix (colorAmount.getNextValue());
            mixes[j] = mix;
            enables[j] = densityEnable.getNextValue();
        }
        if (crossfading)
            for (int j = 0; j < m; ++j)
                fades[j] = profileCrossfade.getNextValue();

        // The blend, and the detector's input: the louder channel.
        for (int j = 0; j < m; j += width)
        {
            V peak {};
            for (int ch = 0; ch < channels; ++ch)
            {
                const V x = loadFloats<V> (dry[ch] + j);
                V y = loadFloats<V> (wet[ch] + j);
                if (crossfading)
                {
                    const V yp = loadFloats<V> (wetPrevious[ch] + j);
                    y = yp + (y - yp) * loadFloats<V> (fades + j);
                }
                y = x + (y - x) * loadFloats<V> (mixes + j);
                storeFloats (blended[ch] + j, y);
                peak = ch == 0 ? dsp::absOf (y) : dsp::maxOf (peak, dsp::absOf (y));
            }
            storeFloats (peaks + j, peak);
        }

        for (int j = 0; j < m; ++j)
        {
            const float peak = peaks[j];
            const float detector = peak > glueEnvelope ? detectorRise : detectorFall;
            glueEnvelope = detector * glueEnvelope + (1.0f - detector) * peak;
            envelopes[j] = glueEnvelope;
        }

        if (glueAmount.isSmoothing())
        {
            for (int j = 0; j < m; ++j)
            {
                curve = GlueCurve (glueAmount.getNextValue());
                reductions[j] = curve.reductionDb (envelopes[j]);
            }
        }
        else
        {
            for (int j = 0; j < m; j += width)
                storeFloats (reductions + j, curve.reductionDb (loadFloats<V> (envelopes + j)));
        }

        for (int j = 0; j < m; ++j)
        {
            const float a = reductions[j] > glueGainReductionDb ? attack : release;
            glueGainReductionDb = a * glueGainReductionDb + (1.0f - a) * reductions[j];
            smoothed[j] = glueGainReductionDb;
        }
        glueMeterDb = enables[m - 1] * glueGainReductionDb;

        // One gain for both channels: the glue is stereo-linked and has no makeup.
        for (int j = 0; j < m; j += width)
        {
            const V reduction = loadFloats<V> (smoothed + j);
            const V gain = reduction == 0.0f ? V {} + 1.0f
                           : reduction < 100.0f ? dsp::expOf (reduction * -0.115129255f)
                                                : V {};
            const V en = loadFloats<V> (enables + j);
            for (int ch = 0; ch < channels; ++ch)
            {
                const V x = loadFloats<V> (dry[ch] + j);
                const V y = x + (loadFloats<V> (blended[ch] + j) * gain - x) * en;
                if (j + width <= m)
                    storeFloats (io[ch] + start + j, y);
                else
                    std::memcpy (io[ch] + start + j, &y, sizeof (float) * (size_t) (m - j));
            }
        }
    }

    currentChain.store (profileChannels[(size_t) currentProfile], channels);
    if (crossfading)
        previousChain.store (profileChannels[(size_t) previousProfile], channels);

    if (! profileCrossfade.isSmoothing())
    {
        previousProfile = currentProfile;
        startProfileChangeIfDue();
    }
}

ORLISK_SIMD_DEFINE_PER_TARGET (DensityDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
