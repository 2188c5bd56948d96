// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceGateDSP.h"

#include "dsp/CoreVoiceMath.h"
#include "dsp/DspMath.h"

namespace orlisk
{

namespace
{
// Sets how fast the reduction grows below the open threshold: target = 1.8 × shortfall, so a level
// 5 dB under the threshold asks for 9 dB, and 13.3 dB under reaches the full 24 dB range.
constexpr float expansionPerDb = 1.8f; // extra attenuation per dB of shortfall below the threshold
} // namespace

float VoiceGateDSP::thresholdDb (float gate) noexcept
{
    // Linear law over the clamped control: 0 gives -70 dB, 50 gives -47.5 dB, 100 gives -25 dB.
    return -70.0f + 45.0f * std::clamp (gate, 0.0f, 100.0f) / 100.0f;
}

float VoiceGateDSP::gateForThresholdDb (float thresholdDb) noexcept
{
    // Inverse of thresholdDb, clamped to 0..100: -47.5 dB gives 50; thresholds outside -70..-25 dB
    // land on the ends.
    return std::clamp ((thresholdDb + 70.0f) * 100.0f / 45.0f, 0.0f, 100.0f);
}

void VoiceGateDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);
    maxBlockSize = (int) spec.maximumBlockSize;

    // One high-pass design, copied into both lanes, so both channels are detected through the same
    // filter.
    const auto design =
        juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, dsp::designFrequency (95.0f, sampleRate));
    dsp::Biquad highPass;
    highPass.setCoefficients (*design);
    detectorFilters.setLane (0, highPass);
    detectorFilters.setLane (1, highPass);
    reset();
}

void VoiceGateDSP::reset() noexcept
{
    detectorFilters.reset();

    envelope = 0.0f;
    gainReductionDb = 0.0f;
    holdCounter = 0;
    isOpen = true;
}

void VoiceGateDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples));
}

[[gnu::always_inline]] inline void VoiceGateDSP::processBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                              int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const float gate = settings.gate;
    // closeDb sits hysteresisDb (4 dB) under openDb: with the gate at 50, the gate opens at -47.5
    // dB and closes under -51.5 dB.
    const bool off = gate <= offBelow;
    const float openDb = thresholdDb (gate);
    const float closeDb = openDb - hysteresisDb;

    const float detectorAttack = dsp::onePoleCoefficient (0.0025, sampleRate);
    const float detectorRelease = dsp::onePoleCoefficient (0.085, sampleRate);
    const float opening = dsp::onePoleCoefficient (0.003, sampleRate);
    const float closing = dsp::onePoleCoefficient (0.175, sampleRate);
    // 70 ms of hold: 3360 samples at 48 kHz.
    const int holdSamples = juce::roundToInt (sampleRate * 70.0 * 0.001);

    const int channels = std::min (2, numChannels);
    float* x[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        // One detector for both channels, so the stereo image never tilts while the gate moves.
        const dsp::PairLanes detected =
            detectorFilters.process (dsp::PairLanes { x[0][i], channels > 1 ? x[1][i] : 0.0f });
        const float p =
            channels > 1 ? std::max (std::abs (detected[0]), std::abs (detected[1])) : std::abs (detected[0]);

        // `a` weights the previous envelope, so the attack coefficient is used only while the
        // detected peak is above the envelope.
        const float a = p > envelope ? detectorAttack : detectorRelease;
        envelope = a * envelope + (1.0f - a) * p;

        // The detector keeps running while the gate is off, so that it is settled when switched on;
        // only its level in dB is left unmeasured.
        float target = 0.0f;
        const float level = off ? 0.0f : dsp::dbFromGainInline (envelope);
        if (off)
        {
            // Off holds the gate open with a zero target, so any reduction left over glides back
            // to unity on the `closing` ramp.
            isOpen = true;
            holdCounter = 0;
        }
        else if (level >= openDb)
        {
            isOpen = true;
            holdCounter = holdSamples;
        }
        else if (isOpen && holdCounter > 0)
        {
            // The hold counts down only while the level stays under openDb; any sample at or over
            // it refills it.
            --holdCounter;
        }
        else if (isOpen)
        {
            // Hysteresis: a level hovering just under the threshold keeps the gate open.
            if (level < closeDb)
            {
                isOpen = false;
                // The level here is under closeDb, so the shortfall is at least 4 dB and the
                // target at least 7.2 dB.
                target = std::min (rangeDb, expansionPerDb * (openDb - level));
            }
        }
        else
        {
            // A closed gate reopens only at openDb (first branch); between closeDb and openDb it
            // stays closed and tracks the smaller shortfall.
            target = std::max (0.0f, std::min (rangeDb, expansionPerDb * (openDb - level)));
        }

        // `opening` drives the reduction down towards the target and `closing` drives it up.
        const float b = gainReductionDb > target ? opening : closing;
        gainReductionDb = b * gainReductionDb + (1.0f - b) * target;
        // Snaps the tail of the release to exactly 0, so an off gate stops multiplying samples.
        if (off && gainReductionDb < 0.0001f)
            gainReductionDb = 0.0f;

        // Unity samples skip the dB-to-gain conversion.
        if (gainReductionDb > 0.0f)
        {
            const float gain = dsp::gainFromDbInline (-gainReductionDb);
            for (int ch = 0; ch < channels; ++ch)
                x[ch][i] *= gain;
        }
    }
}

ORLISK_SIMD_DEFINE (VoiceGateDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
