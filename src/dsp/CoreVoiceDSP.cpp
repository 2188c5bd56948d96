// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreVoiceDSP.h"

#include "dsp/CoreVoiceBroadcastFit.h"
#include "dsp/CoreVoiceMagicEq.h"
#include "dsp/CoreVoiceMath.h"
#include "dsp/DspMath.h"

namespace orlisk
{

namespace
{
using IirCoefficients = juce::dsp::IIR::Coefficients<float>;

constexpr double rampSeconds = 0.05;

float lowCutWeight (int mode, int slot) noexcept
{
    // "Off" takes every index below 60 Hz, "90 Hz" every index above it.
    const int selected = std::clamp (mode, 0, 2);
    return selected == slot ? 1.0f : 0.0f;
}

float unitAmount (float percent) noexcept { return std::clamp (percent * 0.01f, 0.0f, 1.0f); }

// Slow reduction over the 14 dB soft knee centred on the threshold.
float softKneeReductionDb (float overDb, float slope) noexcept
{
    if (overDb <= -7.0f)
        return 0.0f;
    if (overDb >= 7.0f)
        return slope * overDb;
    return slope * (overDb + 7.0f) * (overDb + 7.0f) / 28.0f;
}

using dsp::follow;
} // namespace

int CoreVoiceDSP::lookaheadSamples (double rate) noexcept { return std::max (1, juce::roundToInt (0.002 * rate)); }

CoreVoiceDSP::LevelerCurve CoreVoiceDSP::levelerCurve (float amount) noexcept
{
    LevelerCurve c;
    c.shape = std::pow (std::max (0.0f, (amount - 0.55f) / 0.45f), 1.45f);
    c.thresholdDb = -8.0f - 20.0f * amount - 7.0f * c.shape;
    c.slope = 1.0f - 1.0f / (1.0f + 3.5f * amount + 2.5f * c.shape);
    c.maxSlowDb = 7.2f * amount + 0.8f * c.shape;
    c.crestAllowanceDb = 4.0f - 1.5f * c.shape;
    c.maxCrestDb = 0.7f * amount + 0.1f * c.shape;
    return c;
}

void CoreVoiceDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);
    maxBlockSize = (int) spec.maximumBlockSize;

    prepareInputStage();
    prepareLeveler();
    prepareMagicEq();
    prepareBroadcastFit();
    // Every switch, choice and amount ramps over the same time.
    for (auto* ramp : { &lowCutWeights[0], &lowCutWeights[1], &lowCutWeights[2], &deEssAmount, &compressAmount,
                        &compressEnable, &eqModeWeights[0], &eqModeWeights[1], &eqModeWeights[2], &presenceAmount,
                        &eqEnable, &fitAmount, &fitProfileBlend })
        ramp->reset (sampleRate, rampSeconds);
    reset();
}

void CoreVoiceDSP::reset() noexcept
{
    resetInputStage (settings);
    resetLeveler (settings);
    resetMagicEq (settings);
    resetBroadcastFit (settings);
}

void CoreVoiceDSP::prepareInputStage()
{
    const auto highPass60 = IirCoefficients::makeHighPass (sampleRate, dsp::designFrequency (60.0f, sampleRate));
    const auto highPass90 = IirCoefficients::makeHighPass (sampleRate, dsp::designFrequency (90.0f, sampleRate));
    const auto sibilance =
        IirCoefficients::makeBandPass (sampleRate, dsp::designFrequency (6500.0f, sampleRate), 0.75f);
    Filter at60, at90, band;
    at60.setCoefficients (*highPass60);
    at90.setCoefficients (*highPass90);
    band.setCoefficients (*sibilance);
    for (int ch = 0; ch < 2; ++ch)
    {
        lowCuts.setLane (ch, at60);
        lowCuts.setLane (2 + ch, at90);
        deEssBand.setLane (ch, band);
    }

    onePoles.deEssAttack = dsp::onePoleCoefficient (0.001, sampleRate);
    onePoles.deEssRelease = dsp::onePoleCoefficient (0.075, sampleRate);
}

void CoreVoiceDSP::resetInputStage (const CoreVoiceDSP::Settings& params) noexcept
{
    lowCuts.reset();
    deEssBand.reset();

    const int mode = params.lowCutMode;
    for (int slot = 0; slot < 3; ++slot)
        lowCutWeights[slot].setCurrentAndTargetValue (lowCutWeight (mode, slot));
    deEssAmount.setCurrentAndTargetValue (unitAmount (params.deEsser));
    deEssEnvelope = 0.0f;
    deEssGainReductionDb = 0.0f;
}

void CoreVoiceDSP::prepareLeveler()
{
    const auto sidechain = IirCoefficients::makeHighPass (sampleRate, dsp::designFrequency (105.0f, sampleRate));
    Filter highPass;
    highPass.setCoefficients (*sidechain);
    levelerSidechain.setLane (0, highPass);
    levelerSidechain.setLane (1, highPass);

    lookaheadLength = lookaheadSamples (sampleRate) + 1;
    lookahead.resize (2 * (size_t) lookaheadLength);

    onePoles.peakAttack = dsp::onePoleCoefficient (0.00025, sampleRate);
    onePoles.peakRelease = dsp::onePoleCoefficient (0.038, sampleRate);
    onePoles.crestAttack = dsp::onePoleCoefficient (0.00035, sampleRate);
    onePoles.crestRelease = dsp::onePoleCoefficient (0.055, sampleRate);
}

void CoreVoiceDSP::resetLeveler (const CoreVoiceDSP::Settings& params) noexcept
{
    levelerSidechain.reset();
    std::fill (lookahead.begin(), lookahead.end(), 0.0f);
    lookaheadWritePos = 0;

    compressAmount.setCurrentAndTargetValue (unitAmount (params.compress));
    compressEnable.setCurrentAndTargetValue (params.compressEnabled ? 1.0f : 0.0f);

    levelerMeanSquare = 0.0f;
    levelerPeak = 0.0f;
    levelGainReductionDb = 0.0f;
    crestGainReductionDb = 0.0f;
    levelerGainReductionDb = 0.0f;
    setLevelerTargets (params);
}

void CoreVoiceDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void CoreVoiceDSP::processBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                              int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const auto& params = settings;
    setInputStageTargets (params);
    setLevelerTargets (params);
    setMagicEqTargets (params);
    setBroadcastFitTargets (params);

    const int channels = std::min (2, numChannels);
    float* io[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Targets move only here, at the start of a block: once every ramp has arrived, the rest of the
    // block runs the steps with their settled values and without the ramp work. The loops are
    // written out for stereo and for mono, so the steps' channel tests fold away.
    // Settled, the steps depend on one another only through the samples they pass on (each keeps
    // its own state), so they run step by step over stretches of the block: the same arithmetic
    // in the same order for every sample, with many samples of one step in flight at once.
    auto run = [&] (int fixedChannels) __attribute__ ((always_inline))
    {
        int i = 0;
        for (; i < numSamples && (everySampleRamps || anyRampMoving()); ++i)
            sampleStep<target> (io, fixedChannels, i, true);
        constexpr int stretch = 64;
        float y[stretch][2];
        for (; i < numSamples; i += stretch)
        {
            const int m = std::min (stretch, numSamples - i);
            for (int k = 0; k < m; ++k)
            {
                y[k][0] = io[0][i + k];
                y[k][1] = fixedChannels > 1 ? io[1][i + k] : 0.0f;
            }
            for (int k = 0; k < m; ++k)
                lowCutSample (y[k], fixedChannels, false);
            for (int k = 0; k < m; ++k)
                levelerSample (y[k], fixedChannels, false);
            for (int k = 0; k < m; ++k)
                deEssSample (y[k], fixedChannels, false);
            // (advanceMagicEq does nothing while settled.)
            for (int k = 0; k < m; ++k)
                broadcastFitSample<target> (y[k], fixedChannels, false, false);
            for (int k = 0; k < m; ++k)
                magicEqSample<target> (y[k], fixedChannels);
            for (int k = 0; k < m; ++k)
                for (int ch = 0; ch < fixedChannels; ++ch)
                    io[ch][i + k] = y[k][ch];
        }
    };
    if constexpr (target == dsp::simd::Target::avx2)
        loadEqUpperWide();
    if (channels == 2)
        run (2);
    else
        run (1);
    if constexpr (target == dsp::simd::Target::avx2)
        storeEqUpperWide();
}

bool CoreVoiceDSP::anyRampMoving() const noexcept
{
    // Every ramp the steps advance.
    for (const auto* ramps : { lowCutWeights, eqModeWeights })
        for (int k = 0; k < 3; ++k)
            if (ramps[k].isSmoothing())
                return true;
    return deEssAmount.isSmoothing() || compressAmount.isSmoothing() || compressEnable.isSmoothing()
           || presenceAmount.isSmoothing() || eqEnable.isSmoothing() || fitAmount.isSmoothing()
           || fitProfileBlend.isSmoothing();
}

template <dsp::simd::Target target>
inline void CoreVoiceDSP::sampleStep (float* const* io, int channels, int i, bool ramping) noexcept
{
    float y[2] = { io[0][i], channels > 1 ? io[1][i] : 0.0f };

    lowCutSample (y, channels, ramping);
    levelerSample (y, channels, ramping);
    deEssSample (y, channels, ramping);
    const bool eqEnableMoved = advanceMagicEq (ramping);
    broadcastFitSample<target> (y, channels, ramping, eqEnableMoved);
    magicEqSample<target> (y, channels);

    for (int ch = 0; ch < channels; ++ch)
        io[ch][i] = y[ch];
}

void CoreVoiceDSP::setInputStageTargets (const CoreVoiceDSP::Settings& params) noexcept
{
    const int mode = params.lowCutMode;
    for (int slot = 0; slot < 3; ++slot)
        lowCutWeights[slot].setTargetValue (lowCutWeight (mode, slot));
    deEssAmount.setTargetValue (unitAmount (params.deEsser));
}

void CoreVoiceDSP::setLevelerTargets (const CoreVoiceDSP::Settings& params) noexcept
{
    const float target = unitAmount (params.compress);
    compressAmount.setTargetValue (target);
    compressEnable.setTargetValue (params.compressEnabled ? 1.0f : 0.0f);

    // The time constants follow where the control is going, not where its ramp stands.
    const float shape = levelerCurve (target).shape;
    onePoles.levelAttack = dsp::onePoleCoefficient ((12.0 - 8.0 * target - 1.5 * shape) * 0.001, sampleRate);
    onePoles.meanSquareAttack = dsp::onePoleCoefficient ((9.0 - 5.0 * target) * 0.001, sampleRate);
    onePoles.meanSquareRelease = dsp::onePoleCoefficient ((145.0 - 25.0 * shape) * 0.001, sampleRate);

    curve = levelerCurve (compressAmount.getCurrentValue());
}

inline void CoreVoiceDSP::lowCutSample (float* y, int channels, bool ramping) noexcept
{
    const float off = ramping ? lowCutWeights[0].getNextValue() : lowCutWeights[0].getTargetValue();
    const float at60 = ramping ? lowCutWeights[1].getNextValue() : lowCutWeights[1].getTargetValue();
    const float at90 = ramping ? lowCutWeights[2].getNextValue() : lowCutWeights[2].getTargetValue();

    // Both high-passes always run, so a mode change is a crossfade between settled signals.
    const dsp::Lanes h = lowCuts.process (dsp::Lanes { y[0], y[1], y[0], y[1] });
    for (int ch = 0; ch < channels; ++ch)
        y[ch] = off * y[ch] + at60 * h[ch] + at90 * h[2 + ch];
}

inline void CoreVoiceDSP::levelerSample (float* y, int channels, bool ramping) noexcept
{
    // The detector hears the signal now; the audio comes out of the line D samples later, so the
    // reduction is already in place when a syllable's onset arrives.
    const int readPos = lookaheadWritePos + 1 == lookaheadLength ? 0 : lookaheadWritePos + 1;
    const dsp::PairLanes side = levelerSidechain.process (dsp::PairLanes { y[0], y[1] });
    const float p = channels > 1 ? std::max (std::abs (side[0]), std::abs (side[1])) : std::abs (side[0]);
    float* written = lookahead.data() + 2 * lookaheadWritePos;
    const float* read = lookahead.data() + 2 * readPos;
    written[0] = y[0];
    written[1] = y[1];
    y[0] = read[0];
    y[1] = read[1];
    lookaheadWritePos = readPos;

    const float p2 = p * p;
    follow (levelerMeanSquare, p2, p2 > levelerMeanSquare ? onePoles.meanSquareAttack : onePoles.meanSquareRelease);
    follow (levelerPeak, p, p > levelerPeak ? onePoles.peakAttack : onePoles.peakRelease);

    if (ramping && compressAmount.isSmoothing())
        curve = levelerCurve (compressAmount.getNextValue());

    const dsp::Lanes levelsDb =
        dsp::dbFromGainLanes (dsp::Lanes { std::sqrt (levelerMeanSquare), levelerPeak, 0.0f, 0.0f });
    const float rmsDb = levelsDb[0];
    const float slow = std::min (softKneeReductionDb (rmsDb - curve.thresholdDb, curve.slope), curve.maxSlowDb);
    if (slow > levelGainReductionDb)
    {
        follow (levelGainReductionDb, slow, onePoles.levelAttack);
    }
    else
    {
        // Deeper reduction lets go more slowly: 115 ms near 0 dB, 360 ms from 8 dB on.
        const double depth = std::clamp (levelGainReductionDb / 8.0f, 0.0f, 1.0f);
        follow (levelGainReductionDb, slow, dsp::longOnePoleCoefficient ((115.0 + 245.0 * depth) * 0.001, sampleRate));
    }

    const float peakDb = levelsDb[1];
    float crest = 0.48f * ((peakDb - rmsDb) - curve.crestAllowanceDb);
    crest = crest < 0.0f ? 0.0f : std::min (crest, curve.maxCrestDb);
    follow (crestGainReductionDb, crest, crest > crestGainReductionDb ? onePoles.crestAttack : onePoles.crestRelease);

    const float total = levelGainReductionDb + crestGainReductionDb;
    const float enable = ramping ? compressEnable.getNextValue() : compressEnable.getTargetValue();
    const float gain = 1.0f + enable * (dsp::gainFromDbInline (-total) - 1.0f);
    levelerGainReductionDb = total * enable;

    y[0] *= gain;
    y[1] *= gain;
}

inline void CoreVoiceDSP::deEssSample (float* y, int channels, bool ramping) noexcept
{
    const dsp::PairLanes band = deEssBand.process (dsp::PairLanes { y[0], y[1] });
    const float p = channels > 1 ? std::max (std::abs (band[0]), std::abs (band[1])) : std::abs (band[0]);
    follow (deEssEnvelope, p, deEssEnvelope < p ? onePoles.deEssAttack : onePoles.deEssRelease);

    // Above the threshold the band is turned down by 0.65 dB per dB, up to the amount's ceiling.
    const float amount = ramping ? deEssAmount.getNextValue() : deEssAmount.getTargetValue();
    const float ceilingDb = 10.0f * amount;
    float target = 0.0f;
    if (ceilingDb > 0.0f)
    {
        const float thresholdDb = -12.0f - 24.0f * amount;
        target = std::clamp (0.65f * (dsp::dbFromGainInline (deEssEnvelope) - thresholdDb), 0.0f, ceilingDb);
    }
    follow (deEssGainReductionDb, target, deEssGainReductionDb < target ? onePoles.deEssAttack : onePoles.deEssRelease);

    if (deEssGainReductionDb > 0.0f)
    {
        const float cut = 1.0f - dsp::gainFromDbInline (-deEssGainReductionDb);
        y[0] -= cut * band[0];
        y[1] -= cut * band[1];
    }
}

// Every step is inlined into the sample loop (the variants are flattened; defined last, after
// everything they inline), so their constants are
// set up once a block rather than once a sample.
ORLISK_SIMD_DEFINE_PER_TARGET (CoreVoiceDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
