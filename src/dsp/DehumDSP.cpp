// SPDX-License-Identifier: GPL-3.0-or-later
#include "DehumDSP.h"

#include <algorithm>
#include <cmath>

namespace orlisk
{

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double updateSeconds = 0.01; // the loop, the statistics and the gates move every 10 ms
constexpr double gateSeconds = 0.1; // a gate opens or closes over about this
constexpr double steadyFrom = 0.4, steadyTo = 0.7; // steadiness at which a gate starts and ends opening
constexpr double loopGain = 0.05; // of the measured frequency error, per update, while far off ...
constexpr double lockedGain = 0.01; // ... and once within nearHz
constexpr double nearHz = 0.05;
constexpr int turnSpan = 5; // updates over which a turn is measured (50 ms)
constexpr double closeSeconds = 4.0; // a gate closes over about this
const double floorRise = std::pow (10.0, 0.5 * updateSeconds); // 5 dB a second
constexpr double quietAbove = 2.0; // a pause: the level within 3 dB of the floor ...
constexpr int quietUpdates = 3; // ... for 30 ms
constexpr double autoLead = 4.0; // the steady hum power by which one family must lead the other ...
constexpr double autoSeconds = 1.0; // ... for this long
constexpr double autoLeast = 1.0e-12; // and be above this (about -120 dBFS)
} // namespace

void DehumDSP::Canceller::clear (double nominalHz) noexcept
{
    nominal = frequency = nominalHz;
    phase = 0.0;
    c = 1.0;
    s = 0.0;
    harmonics = std::min (maxHarmonics, (int) std::floor (topHz / nominalHz + 1.0e-9));
    for (auto& w : wCos)
        w.fill (0.0);
    for (auto& w : wSin)
        w.fill (0.0);
    keptCos = {};
    keptSin = {};
    undoCos = {};
    undoSin = {};
    undoLeft = 0;
    refCos.fill (0.0);
    refSin.fill (0.0);
    meanCos.fill (0.0);
    meanSin.fill (0.0);
    meanPower.fill (0.0);
    for (auto& p : pastCos)
        p.fill (0.0);
    for (auto& p : pastSin)
        p.fill (0.0);
    pastIndex = 0;
    gate.fill (0.0);
    gateStep.fill (0.0);
    countdown = 0;
    energy = 0.0;
    floor = 1.0e30;
    started = adapting = measuredOnce = false;
    quiet = levelIndex = 0;
    levels.fill (0.0);
}

double DehumDSP::Canceller::humPower() const noexcept
{
    double sum = 0.0;
    for (int h = 0; h < harmonics; ++h)
        sum += meanCos[(size_t) h] * meanCos[(size_t) h] + meanSin[(size_t) h] * meanSin[(size_t) h];
    return sum;
}

void DehumDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 8000.0);
    maxBlockSize = (int) spec.maximumBlockSize;
    updateSamples = std::max (1, (int) std::lround (updateSeconds * sampleRate));
    // The weights settle with time constant 2 / (step fs): the references' mean square is 1/2.
    step = 2.0 / (weightSeconds * sampleRate);
    meanKeep = std::exp (-updateSeconds / steadySeconds);
    gateKeep = std::exp (-updateSeconds / gateSeconds);
    closeKeep = std::exp (-updateSeconds / closeSeconds);
    fadeStep = 1.0 / (switchSeconds * sampleRate);
    detectedHz.store (0, std::memory_order_relaxed);
    reset();
}

void DehumDSP::reset() noexcept
{
    cancellers[0].clear (50.0);
    cancellers[1].clear (60.0);
    autoVotes50 = autoVotes60 = 0;
    active = targetFamily();
    ran = { active == 50, active == 60 };
    untilDecision = 0;
    target = active;
    listening = false;
    fade = active != 0 ? 1.0 : 0.0;
    trackedHz.store (active != 0 ? (float) active : 0.0f, std::memory_order_relaxed);
}

int DehumDSP::targetFamily() const noexcept
{
    switch (settings.mode)
    {
        case mains50: return 50;
        case mains60: return 60;
        case automatic: return detectedHz.load (std::memory_order_relaxed);
        default: return 0;
    }
}

void DehumDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples));
}

[[gnu::always_inline]] inline void DehumDSP::processBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                          int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;
    const int channels = std::min (2, numChannels);

    // Choices (Auto's find, a change of family) are taken every 10 ms counted from the reset, never
    // at a block's edge, so how the host splits its blocks changes nothing.
    int done = 0;
    while (done < numSamples)
    {
        if (untilDecision <= 0)
        {
            untilDecision = updateSamples;
            listening = settings.mode == automatic && detectedHz.load (std::memory_order_relaxed) == 0;
            target = targetFamily();
        }
        int n = std::min (numSamples - done, untilDecision);
        if (active == 0 && target == 0 && ! listening)
        {
            // Off: the samples pass untouched.
            ran = { false, false };
            untilDecision -= n;
            done += n;
            continue;
        }

        // A change of family fades the old one out first. The new one goes on from where it listened,
        // or starts from nothing with its gates closed, which fade it in by themselves.
        if (active != target && fade <= 0.0)
        {
            fade = 0.0;
            active = target;
            if (active != 0 && ! ran[indexOf (active)])
                cancellers[indexOf (active)].clear (active);
        }
        if (active != target)
            n = std::min (n, std::max (1, (int) std::ceil (fade / fadeStep)));
        float* x[2] = { buffer.getWritePointer (0, done), channels > 1 ? buffer.getWritePointer (1, done) : nullptr };

        std::array<bool, 2> running { false, false };
        if (listening)
            for (int i = 0; i < 2; ++i)
                if (cancellers[(size_t) i].nominal != active)
                {
                    runCanceller (cancellers[(size_t) i], x, channels, n, false, 0.0);
                    running[(size_t) i] = true;
                }
        if (active != 0)
        {
            runCanceller (cancellers[indexOf (active)], x, channels, n, true, active == target ? 1.0 : 0.0);
            running[indexOf (active)] = true;
        }
        ran = running;
        untilDecision -= n;
        done += n;
    }
    trackedHz.store (active != 0 ? (float) cancellers[indexOf (active)].frequency : 0.0f, std::memory_order_relaxed);
}

void DehumDSP::runCanceller (Canceller& k, float* const* x, int channels, int numSamples, bool subtract,
                             double fadeTarget) noexcept
{
    const int harmonics = k.harmonics;
    double* refCos = k.refCos.data();
    double* refSin = k.refSin.data();
    double* gate = k.gate.data();
    const double* gateStep = k.gateStep.data();

    for (int i = 0; i < numSamples; ++i)
    {
        if (k.countdown <= 0)
            update (k, channels);
        --k.countdown;

        if (! subtract && ! k.adapting)
        {
            // Listening under a voice: only the level and the phase move on.
            k.undoLeft = 0;
            for (int ch = 0; ch < channels; ++ch)
                k.energy += (double) x[ch][i] * x[ch][i];
            k.phase += k.frequency / sampleRate;
            const double c = k.c * k.turnCos - k.s * k.turnSin;
            k.s = k.c * k.turnSin + k.s * k.turnCos;
            k.c = c;
            continue;
        }

        // The harmonics' references by rotation from the fundamental's.
        refCos[0] = k.c;
        refSin[0] = k.s;
        for (int h = 1; h < harmonics; ++h)
        {
            refCos[h] = refCos[h - 1] * k.c - refSin[h - 1] * k.s;
            refSin[h] = refCos[h - 1] * k.s + refSin[h - 1] * k.c;
        }
        // The gates move only while the weights learn (their steps are 0 otherwise).
        if (k.adapting)
            for (int h = 0; h < harmonics; ++h)
                gate[h] = std::clamp (gate[h] + gateStep[h], 0.0, 1.0);

        if (subtract)
            fade = fadeTarget > fade ? std::min (fadeTarget, fade + fadeStep) : std::max (fadeTarget, fade - fadeStep);

        for (int ch = 0; ch < channels; ++ch)
        {
            double* wc = k.wCos[(size_t) ch].data();
            double* ws = k.wSin[(size_t) ch].data();
            // The whole estimate is needed only to learn; the subtraction takes the steady part.
            double estimate = 0.0, steady = 0.0;
            if (k.adapting)
                for (int h = 0; h < harmonics; ++h)
                {
                    const double part = wc[h] * refCos[h] + ws[h] * refSin[h];
                    estimate += part;
                    steady += gate[h] * part;
                }
            else
                for (int h = 0; h < harmonics; ++h)
                    steady += gate[h] * (wc[h] * refCos[h] + ws[h] * refSin[h]);
            if (k.undoLeft > 0)
            {
                const double* uc = k.undoCos[(size_t) ch].data();
                const double* us = k.undoSin[(size_t) ch].data();
                const double left = (double) k.undoLeft / updateSamples;
                for (int h = 0; h < harmonics; ++h)
                    steady += left * gate[h] * (uc[h] * refCos[h] + us[h] * refSin[h]);
            }
            const double input = x[ch][i];
            k.energy += input * input;
            if (k.adapting)
            {
                const double error = step * (input - estimate);
                for (int h = 0; h < harmonics; ++h)
                {
                    wc[h] += error * refCos[h];
                    ws[h] += error * refSin[h];
                }
            }
            if (subtract)
                x[ch][i] = (float) (input - fade * steady);
        }

        if (k.undoLeft > 0)
            --k.undoLeft;
        // The fundamental's phase moves on; its cosine and sine by rotation, set exactly each update.
        k.phase += k.frequency / sampleRate;
        const double c = k.c * k.turnCos - k.s * k.turnSin;
        k.s = k.c * k.turnSin + k.s * k.turnCos;
        k.c = c;
    }
}

void DehumDSP::update (Canceller& k, int channels) noexcept
{
    k.countdown = updateSamples;
    k.phase -= std::floor (k.phase);
    k.c = std::cos (twoPi * k.phase);
    k.s = std::sin (twoPi * k.phase);

    // The weights learn only where the voice pauses (the input within 3 dB of its floor, a running
    // minimum that rises 5 dB a second, for 30 ms): under a voice they hold the hum they learnt, so
    // the hum still goes and nothing of the voice is taken with it.
    // (The level over the last 40 ms: two or more periods of the mains, so the hum itself is steady.)
    k.levels[(size_t) k.levelIndex] = k.energy / std::max (1, updateSamples * channels);
    k.levelIndex = (k.levelIndex + 1) % (int) k.levels.size();
    const double level = (k.levels[0] + k.levels[1] + k.levels[2] + k.levels[3]) / 4.0;
    const bool measured = k.started && k.levelIndex == 0 ? true : k.measuredOnce;
    k.measuredOnce = measured;
    k.energy = 0.0;
    k.started = true;
    if (measured)
        k.floor = level < k.floor ? level : k.floor * floorRise;
    k.quiet = measured && level <= quietAbove * k.floor ? k.quiet + 1 : 0;
    const bool wasAdapting = k.adapting;
    k.adapting = k.quiet >= quietUpdates;
    if (wasAdapting && ! k.adapting)
    {
        // The voice came in within the last three updates: what was learnt since holds some of it.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t h = 0; h < maxHarmonics; ++h)
            {
                k.undoCos[ch][h] = k.wCos[ch][h] - k.keptCos.back()[ch][h];
                k.undoSin[ch][h] = k.wSin[ch][h] - k.keptSin.back()[ch][h];
            }
        k.wCos = k.keptCos.back();
        k.wSin = k.keptSin.back();
        k.undoLeft = updateSamples;
    }
    if (! wasAdapting && k.adapting)
    {
        // A turn is measured within one pause: the weights held still while the hum went on.
        for (int h = 0; h < k.harmonics; ++h)
        {
            double wc = 0.0, ws = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                wc += k.wCos[(size_t) ch][(size_t) h];
                ws += k.wSin[(size_t) ch][(size_t) h];
            }
            for (int r = 0; r < turnSpan; ++r)
            {
                k.pastCos[(size_t) r][(size_t) h] = wc / channels;
                k.pastSin[(size_t) r][(size_t) h] = ws / channels;
            }
        }
    }
    for (size_t r = k.keptCos.size() - 1; r > 0; --r)
    {
        k.keptCos[r] = k.keptCos[r - 1];
        k.keptSin[r] = k.keptSin[r - 1];
    }
    k.keptCos[0] = k.wCos;
    k.keptSin[0] = k.wSin;
    if (! k.adapting)
    {
        std::fill (k.gateStep.begin(), k.gateStep.end(), 0.0);
        k.turnCos = std::cos (twoPi * k.frequency / sampleRate);
        k.turnSin = std::sin (twoPi * k.frequency / sampleRate);
        return;
    }

    // Each harmonic's weights as a phasor (the channels' mean): its slow mean against its slow power
    // says how steady it is; hum holds still, a voice does not.
    double errorSum = 0.0, weightSum = 0.0;
    k.pastIndex = (k.pastIndex + 1) % turnSpan;
    const double updateTime = updateSamples / sampleRate;
    for (int h = 0; h < k.harmonics; ++h)
    {
        double wc = 0.0, ws = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            wc += k.wCos[(size_t) ch][(size_t) h];
            ws += k.wSin[(size_t) ch][(size_t) h];
        }
        wc /= channels;
        ws /= channels;
        const double power = wc * wc + ws * ws;
        auto& mc = k.meanCos[(size_t) h];
        auto& ms = k.meanSin[(size_t) h];
        auto& mp = k.meanPower[(size_t) h];
        mc = meanKeep * mc + (1.0 - meanKeep) * wc;
        ms = meanKeep * ms + (1.0 - meanKeep) * ws;
        mp = meanKeep * mp + (1.0 - meanKeep) * power;
        const double steadiness = mp > 1.0e-30 ? (mc * mc + ms * ms) / mp : 0.0;

        // Hum a little off the tracked frequency turns the weights by the difference times the
        // harmonic's number; a strong, steady harmonic says more.
        // (Measured against the weights of turnSpan updates ago: a longer span turns further for the
        // same jitter.)
        auto& pastCos = k.pastCos[(size_t) k.pastIndex][(size_t) h];
        auto& pastSin = k.pastSin[(size_t) k.pastIndex][(size_t) h];
        const double turn = std::atan2 (wc * pastSin - ws * pastCos, wc * pastCos + ws * pastSin) / turnSpan;
        pastCos = wc;
        pastSin = ws;
        const double weight = power * steadiness * steadiness * (h + 1);
        errorSum += weight * turn / (twoPi * (h + 1) * updateTime);
        weightSum += weight;

        const double open = std::clamp ((steadiness - steadyFrom) / (steadyTo - steadyFrom), 0.0, 1.0);
        // Opens quickly, closes slowly: a passage of voice over a harmonic does not let its hum back.
        const double keep = open > k.gate[(size_t) h] ? gateKeep : closeKeep;
        const double next = keep * k.gate[(size_t) h] + (1.0 - keep) * open;
        k.gateStep[(size_t) h] = (next - k.gate[(size_t) h]) / updateSamples;
    }
    // The loop pulls hard while far off (finding a drifted mains within a second or two) and gently
    // once near, where the voice's jitter on the measurement would otherwise move it.
    const double error = weightSum > 1.0e-30 ? errorSum / weightSum : 0.0;
    if (weightSum > 1.0e-30)
    {
        const double gain = lockedGain + (loopGain - lockedGain) * std::min (1.0, std::abs (error) / nearHz);
        k.frequency = std::clamp (k.frequency + gain * error, k.nominal * (1.0 - maxDrift), k.nominal * (1.0 + maxDrift));
    }
    k.turnCos = std::cos (twoPi * k.frequency / sampleRate);
    k.turnSin = std::sin (twoPi * k.frequency / sampleRate);

    // Auto's vote, once per update of the 60 Hz family (both run together while it listens).
    if (settings.mode == automatic && detectedHz.load (std::memory_order_relaxed) == 0 && k.nominal == 60.0)
    {
        const double p50 = cancellers[0].humPower(), p60 = cancellers[1].humPower();
        autoVotes50 = (p50 > autoLead * p60 && p50 > autoLeast) ? autoVotes50 + 1 : 0;
        autoVotes60 = (p60 > autoLead * p50 && p60 > autoLeast) ? autoVotes60 + 1 : 0;
        const int needed = (int) std::lround (autoSeconds / updateTime);
        if (autoVotes50 >= needed || autoVotes60 >= needed)
            detectedHz.store (autoVotes50 >= needed ? 50 : 60, std::memory_order_relaxed);
    }
}

ORLISK_SIMD_DEFINE (DehumDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
