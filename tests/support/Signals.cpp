// SPDX-License-Identifier: GPL-3.0-or-later
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orlisk::test
{

std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    // Phase starts at 0, so the first sample is 0.
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return x;
}

std::vector<float> noise (unsigned seed, int numSamples, float amplitude)
{
    std::mt19937 rng (seed);
    // Uniform in [-amplitude, amplitude), so the RMS is amplitude/√3.
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x ((size_t) numSamples);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

std::vector<float> bursts (unsigned seed, double sampleRate, int numSamples, float amplitude)
{
    auto x = noise (seed, numSamples, amplitude);
    // 0.4 s cycles: 19200 samples at 48 kHz.
    const int period = (int) (0.4 * sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = (double) (i % period) / period; // 60 % voiced, then a pause
        // Half a sine over the first 60 % (0.24 s) rises from 0 and returns to 0, so each burst
        // starts and ends without a step; the last 40 % is silent.
        const double envelope = phase < 0.6 ? std::sin (juce::MathConstants<double>::pi * phase / 0.6) : 0.0;
        x[(size_t) i] *= (float) envelope;
    }
    return x;
}

std::vector<float> voiceLike (unsigned seed, double sampleRate, int numSamples, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> jitter (0.9, 1.1);
    // f0 lies between 126 and 154 Hz, and the harmonic count is fixed from it (140 Hz gives 57),
    // reaching about 8 kHz before the glide.
    const double f0 = 140.0 * jitter (rng);
    const int harmonics = (int) (8000.0 / f0);
    // Phrase cycle of 0.36 to 0.44 s, from a second jitter draw.
    const int period = (int) (0.4 * sampleRate * jitter (rng));
    std::vector<double> phase ((size_t) harmonics, 0.0);
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        // 5 % pitch glide at 0.7 Hz.
        const double f = f0 * (1.0 + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t));
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
        {
            auto& p = phase[(size_t) k - 1];
            // Each harmonic accumulates its own phase, so the changing pitch moves smoothly
            // instead of jumping as sin(2π·f·t) with a varying f would.
            p += juce::MathConstants<double>::twoPi * f * k / sampleRate;
            // 1/k amplitudes give a sawtooth-like spectrum.
            v += std::sin (p) / k;
        }
        const double position = (double) (i % period) / period;
        const double envelope = position < 0.6 ? std::sin (juce::MathConstants<double>::pi * position / 0.6) : 0.0;
        x[(size_t) i] = (float) (amplitude * 0.55 * v * envelope);
    }
    return x;
}

juce::AudioBuffer<float> stereo (const std::vector<float>& left, const std::vector<float>& right)
{
    // Length comes from left; right is copied at its own length.
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    buffer.copyFrom (1, 0, right.data(), (int) right.size());
    return buffer;
}

float peak (const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    // 0 for an empty range.
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

float largestStep (const float* x, int n)
{
    float step = 0.0f;
    // 0 when n < 2.
    for (int i = 1; i < n; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

float largestStepAgainstOwn (const float* y, const std::vector<float>& x, int lag, int near, float least)
{
    float worst = 0.0f;
    for (int i = lag + 1; i < (int) x.size(); ++i)
    {
        float own = least;
        // Takes x's largest step from i−lag−near to i−lag+near−1, clipped to the signal. Starting
        // from least keeps silence from giving a huge ratio: a y step of 0.1 where x's nearby
        // steps reach 0.01 scores 10.
        for (int j = std::max (1, i - lag - near); j < std::min ((int) x.size(), i - lag + near); ++j)
            own = std::max (own, std::abs (x[(size_t) j] - x[(size_t) j - 1]));
        worst = std::max (worst, std::abs (y[i] - y[i - 1]) / own);
    }
    return worst;
}

int lagByCrossCorrelation (const std::vector<float>& reference, const std::vector<float>& delayed, int maxLag)
{
    int bestLag = 0;
    double best = -1.0e300;
    const int n = (int) std::min (reference.size(), delayed.size());
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += (double) reference[(size_t) i] * delayed[(size_t) (i + lag)];
        // Strict > keeps the smallest lag on ties. The sum is unnormalised and has fewer terms at
        // larger lags.
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

} // namespace orlisk::test
