// SPDX-License-Identifier: GPL-3.0-or-later
#include "DehumDSP.h"

#include <algorithm>
#include <cmath>

namespace orlisk
{

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double decisionSeconds = 0.01; // choices (Auto's find, a change of family) on a 10 ms grid
constexpr double firstShare = 0.1; // how much of the first period may be hum (the Kalman's first P)
constexpr double humWander = 1.0e-5; // how far a phasor may move in a period, as a part of its power
constexpr double leastPower = 1.0e-16; // the floor of every power (about -160 dBFS)
constexpr double spreadKeep = 0.5; // what is not hum near a harmonic falls 3 dB a period after it stops
constexpr double frequencyPrior = 0.25; // Hz squared: where the mains may start, about the nominal
constexpr double frequencyWander = 1.0e-8; // Hz squared a period: how fast the mains may drift
constexpr double meanSeconds = 1.0; // the phasors' mean for Auto
constexpr double autoLead = 4.0; // the steady hum power by which one family must lead the other ...
constexpr double autoSeconds = 1.0; // ... for this long
constexpr double autoLeast = 1.0e-12; // and be above this (about -120 dBFS)
} // namespace

void DehumDSP::Canceller::clear (double nominalHz, double rate) noexcept
{
    nominal = frequency = nominalHz;
    phase = 0.0;
    c = 1.0;
    s = 0.0;
    turnCos = std::cos (twoPi * frequency / rate);
    turnSin = std::sin (twoPi * frequency / rate);
    harmonics = std::min (maxHarmonics, (int) std::floor (topHz / nominalHz + 1.0e-9));
    period = std::max (1, (int) std::lround (rate / nominalHz));
    for (auto* lanes : { &aCos, &aSin, &dCos, &dSin, &eCos, &eSin, &hCos, &hSin, &yCos, &ySin, &spread })
        for (auto& l : *lanes)
            l.fill (0.0);
    for (auto& l : uncertainty)
        l.fill (leastPower);
    meanCos.fill (0.0);
    meanSin.fill (0.0);
    refCos.fill (0.0);
    refSin.fill (0.0);
    frequencyUncertainty = frequencyPrior;
    countdown = 0;
    updates = 0;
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
    updateSamples = std::max (1, (int) std::lround (decisionSeconds * sampleRate));
    fadeStep = 1.0 / (switchSeconds * sampleRate);
    detectedHz.store (0, std::memory_order_relaxed);
    reset();
}

void DehumDSP::reset() noexcept
{
    cancellers[0].clear (50.0, sampleRate);
    cancellers[1].clear (60.0, sampleRate);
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
                cancellers[indexOf (active)].clear (active, sampleRate);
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

    for (int i = 0; i < numSamples; ++i)
    {
        if (k.countdown <= 0)
            update (k, channels);
        --k.countdown;

        // The harmonics' references by rotation from the fundamental's.
        refCos[0] = k.c;
        refSin[0] = k.s;
        for (int h = 1; h < harmonics; ++h)
        {
            refCos[h] = refCos[h - 1] * k.c - refSin[h - 1] * k.s;
            refSin[h] = refCos[h - 1] * k.s + refSin[h - 1] * k.c;
        }
        if (subtract)
            fade = fadeTarget > fade ? std::min (fadeTarget, fade + fadeStep) : std::max (fadeTarget, fade - fadeStep);

        for (int ch = 0; ch < channels; ++ch)
        {
            double* ac = k.aCos[(size_t) ch].data();
            double* as = k.aSin[(size_t) ch].data();
            const double* dc = k.dCos[(size_t) ch].data();
            const double* ds = k.dSin[(size_t) ch].data();
            double estimate = 0.0;
            for (int h = 0; h < harmonics; ++h)
            {
                ac[h] += dc[h];
                as[h] += ds[h];
                estimate += ac[h] * refCos[h] + as[h] * refSin[h];
            }
            const double input = x[ch][i];
            const double error = input - estimate;
            double* ec = k.eCos[(size_t) ch].data();
            double* es = k.eSin[(size_t) ch].data();
            for (int h = 0; h < harmonics; ++h)
            {
                ec[h] += error * refCos[h];
                es[h] += error * refSin[h];
            }
            if (subtract)
                x[ch][i] = (float) (input - fade * estimate);
        }

        // The fundamental's phase moves on; its cosine and sine by rotation, set exactly each update.
        k.phase += k.frequency / sampleRate;
        const double c = k.c * k.turnCos - k.s * k.turnSin;
        k.s = k.c * k.turnSin + k.s * k.turnCos;
        k.c = c;
    }
}

void DehumDSP::update (Canceller& k, int channels) noexcept
{
    k.countdown = k.period;
    k.phase -= std::floor (k.phase);
    k.c = std::cos (twoPi * k.phase);
    k.s = std::sin (twoPi * k.phase);
    const int measured = k.updates;
    k.updates = std::min (k.updates + 1, 2);
    const double periodSeconds = k.period / sampleRate;
    const double scale = 2.0 / k.period;

    double errorSum = 0.0, weightSum = 0.0;
    for (size_t ch = 0; ch < (size_t) channels; ++ch)
        for (size_t h = 0; h < (size_t) k.harmonics; ++h)
        {
            // The input at this harmonic over the last period: what was subtracted (the ramp's mean)
            // and what was left.
            auto& held = k.hCos[ch][h];
            auto& heldSin = k.hSin[ch][h];
            const double start = held - k.dCos[ch][h] * k.period, startSin = heldSin - k.dSin[ch][h] * k.period;
            const double yc = 0.5 * (start + held) + scale * k.eCos[ch][h];
            const double ys = 0.5 * (startSin + heldSin) + scale * k.eSin[ch][h];
            k.eCos[ch][h] = k.eSin[ch][h] = 0.0;
            const double pc = k.yCos[ch][h], ps = k.ySin[ch][h];
            k.yCos[ch][h] = yc;
            k.ySin[ch][h] = ys;
            if (measured < 2)
            {
                // The first period seen: all of it may be voice, and the hum in it is as uncertain
                // as a tenth of it.
                k.spread[ch][h] = std::max (yc * yc + ys * ys, leastPower);
                k.uncertainty[ch][h] = firstShare * k.spread[ch][h];
                continue;
            }

            // Hum holds still from one period to the next; what changes is not hum (a voice, noise):
            // its power, held and falling 3 dB a period, is the measurement's noise (R).
            const double dc = yc - pc, ds = ys - ps;
            auto& r = k.spread[ch][h];
            r = std::max ({ 0.5 * (dc * dc + ds * ds), spreadKeep * r, leastPower });

            // A Kalman step: the phasor may wander by a small part of its power each period.
            auto& p = k.uncertainty[ch][h];
            const double predicted = p + humWander * (held * held + heldSin * heldSin) + leastPower;
            const double gain = predicted / (predicted + r);
            held += gain * (yc - held);
            heldSin += gain * (ys - heldSin);
            p = (1.0 - gain) * predicted;

            // The frequency: hum a little off the tracked frequency turns by the difference times
            // the harmonic's number each period; each harmonic's turn counts by its reliability.
            const double power = held * held + heldSin * heldSin;
            const double turn = std::atan2 (yc * ps - ys * pc, yc * pc + ys * ps); // x = ac cos + as sin: the phase is -as
            const double w = twoPi * (double) (h + 1) * periodSeconds;
            const double weight = power * w * w / (2.0 * r);
            errorSum += weight * turn / w;
            weightSum += weight;
        }

    if (weightSum > 0.0)
    {
        auto& pf = k.frequencyUncertainty;
        pf += frequencyWander;
        const double gain = pf / (pf + 1.0 / weightSum);
        k.frequency = std::clamp (k.frequency + gain * errorSum / weightSum, k.nominal * (1.0 - maxDrift),
                                  k.nominal * (1.0 + maxDrift));
        pf *= 1.0 - gain;
    }
    k.turnCos = std::cos (twoPi * k.frequency / sampleRate);
    k.turnSin = std::sin (twoPi * k.frequency / sampleRate);

    // The next period's subtraction moves from where this one ended to what was learnt.
    const double meanKeep = std::exp (-periodSeconds / meanSeconds);
    for (size_t h = 0; h < (size_t) k.harmonics; ++h)
    {
        double mc = 0.0, ms = 0.0;
        for (size_t ch = 0; ch < (size_t) channels; ++ch)
        {
            k.dCos[ch][h] = (k.hCos[ch][h] - k.aCos[ch][h]) / k.period;
            k.dSin[ch][h] = (k.hSin[ch][h] - k.aSin[ch][h]) / k.period;
            mc += k.hCos[ch][h];
            ms += k.hSin[ch][h];
        }
        k.meanCos[h] = meanKeep * k.meanCos[h] + (1.0 - meanKeep) * mc / channels;
        k.meanSin[h] = meanKeep * k.meanSin[h] + (1.0 - meanKeep) * ms / channels;
    }

    // Auto's vote, once per update of the 60 Hz family (both run together while it listens).
    if (settings.mode == automatic && detectedHz.load (std::memory_order_relaxed) == 0 && k.nominal == 60.0)
    {
        const double p50 = cancellers[0].humPower(), p60 = cancellers[1].humPower();
        autoVotes50 = (p50 > autoLead * p60 && p50 > autoLeast) ? autoVotes50 + 1 : 0;
        autoVotes60 = (p60 > autoLead * p50 && p60 > autoLeast) ? autoVotes60 + 1 : 0;
        const int needed = (int) std::lround (autoSeconds / periodSeconds);
        if (autoVotes50 >= needed || autoVotes60 >= needed)
            detectedHz.store (autoVotes50 >= needed ? 50 : 60, std::memory_order_relaxed);
    }
}

ORLISK_SIMD_DEFINE (DehumDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
