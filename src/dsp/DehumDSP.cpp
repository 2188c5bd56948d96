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
constexpr double loopGain = 0.03; // of the measured frequency error, per update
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
    refCos.fill (0.0);
    refSin.fill (0.0);
    meanCos.fill (0.0);
    meanSin.fill (0.0);
    meanPower.fill (0.0);
    lastCos.fill (0.0);
    lastSin.fill (0.0);
    gate.fill (0.0);
    gateStep.fill (0.0);
    countdown = 0;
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
    if (numChannels <= 0 || numSamples <= 0)
        return;
    const int channels = std::min (2, numChannels);

    // Auto listens with both families until one leads; the choice then stays.
    const bool listening = settings.mode == automatic && detectedHz.load (std::memory_order_relaxed) == 0;
    const int target = targetFamily();
    if (active == 0 && target == 0 && ! listening)
    {
        ran = { false, false };
        return; // off: the samples pass untouched
    }

    std::array<bool, 2> running { false, false };
    int done = 0;
    while (done < numSamples)
    {
        // A change of family fades the old one out first. The new one goes on from where it listened,
        // or starts from nothing with its gates closed, which fade it in by themselves.
        if (active != target && fade <= 0.0)
        {
            fade = 0.0;
            active = target;
            if (active != 0 && ! ran[indexOf (active)])
                cancellers[indexOf (active)].clear (active);
        }
        int n = numSamples - done;
        if (active != target)
            n = std::min (n, std::max (1, (int) std::ceil (fade / fadeStep)));
        float* x[2] = { buffer.getWritePointer (0, done), channels > 1 ? buffer.getWritePointer (1, done) : nullptr };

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
        done += n;
    }
    ran = running;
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

        // The harmonics' references by rotation from the fundamental's.
        refCos[0] = k.c;
        refSin[0] = k.s;
        for (int h = 1; h < harmonics; ++h)
        {
            refCos[h] = refCos[h - 1] * k.c - refSin[h - 1] * k.s;
            refSin[h] = refCos[h - 1] * k.s + refSin[h - 1] * k.c;
        }
        for (int h = 0; h < harmonics; ++h)
            gate[h] = std::clamp (gate[h] + gateStep[h], 0.0, 1.0);

        if (subtract)
            fade = fadeTarget > fade ? std::min (fadeTarget, fade + fadeStep) : std::max (fadeTarget, fade - fadeStep);

        for (int ch = 0; ch < channels; ++ch)
        {
            double* wc = k.wCos[(size_t) ch].data();
            double* ws = k.wSin[(size_t) ch].data();
            double estimate = 0.0, steady = 0.0;
            for (int h = 0; h < harmonics; ++h)
            {
                const double part = wc[h] * refCos[h] + ws[h] * refSin[h];
                estimate += part;
                steady += gate[h] * part;
            }
            const double input = x[ch][i];
            const double error = step * (input - estimate);
            for (int h = 0; h < harmonics; ++h)
            {
                wc[h] += error * refCos[h];
                ws[h] += error * refSin[h];
            }
            if (subtract)
                x[ch][i] = (float) (input - fade * steady);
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
    k.countdown = updateSamples;
    k.phase -= std::floor (k.phase);
    k.c = std::cos (twoPi * k.phase);
    k.s = std::sin (twoPi * k.phase);

    // Each harmonic's weights as a phasor (the channels' mean): its slow mean against its slow power
    // says how steady it is; hum holds still, a voice does not.
    double errorSum = 0.0, weightSum = 0.0;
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

        // The hum, a little off the tracked frequency, turns the phasor by the difference times the
        // harmonic's number; a steady, strong harmonic says more.
        const double turn = std::atan2 (wc * k.lastSin[(size_t) h] - ws * k.lastCos[(size_t) h],
                                        wc * k.lastCos[(size_t) h] + ws * k.lastSin[(size_t) h]);
        const double weight = power * (0.1 + steadiness) * (h + 1) * (h + 1);
        errorSum += weight * turn / (twoPi * (h + 1) * updateTime);
        weightSum += weight;
        k.lastCos[(size_t) h] = wc;
        k.lastSin[(size_t) h] = ws;

        const double open = std::clamp ((steadiness - steadyFrom) / (steadyTo - steadyFrom), 0.0, 1.0);
        const double next = gateKeep * k.gate[(size_t) h] + (1.0 - gateKeep) * open;
        k.gateStep[(size_t) h] = (next - k.gate[(size_t) h]) / updateSamples;
    }
    if (weightSum > 1.0e-14)
        k.frequency = std::clamp (k.frequency + loopGain * errorSum / weightSum, k.nominal * (1.0 - maxDrift),
                                  k.nominal * (1.0 + maxDrift));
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

} // namespace orlisk
