// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace orlisk::test::material
{

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Scales to mean power 1 (RMS 1). An empty or all-zero vector has power 0 and is returned
// unchanged, so nothing is divided by zero.
void normalise (std::vector<float>& x)
{
    const double p = powerOf (x.data(), (int) x.size());
    if (p <= 0.0)
        return;
    const auto g = (float) (1.0 / std::sqrt (p));
    for (auto& v : x)
        v *= g;
}

// Zero-mean, unit-variance samples drawn from the caller's rng, so later draws in the caller
// continue from where this stops.
std::vector<float> gaussian (std::mt19937& rng, int n)
{
    std::normal_distribution<float> dist (0.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// -3 dB per octave: white through three one-poles and a direct path (a well-known fit for 44.1 kHz,
// within about 0.5 dB from 20 Hz to 9 kHz; at the bench's 48 kHz the same within a few per cent of
// frequency).
std::vector<float> pink (std::mt19937& rng, int n)
{
    // Each leaky integrator carries one band, and their sum plus the direct term gives the slope.
    // The result is not normalised here; makeNoise does that at the end.
    auto x = gaussian (rng, n);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (auto& v : x)
    {
        b0 = 0.99765 * b0 + v * 0.0990460;
        b1 = 0.96300 * b1 + v * 0.2965164;
        b2 = 0.57000 * b2 + v * 1.0526913;
        v = (float) (b0 + b1 + b2 + v * 0.1848);
    }
    return x;
}
} // namespace

// A value outside the enum falls through the switch to "?".
const char* nameOf (Noise noise)
{
    switch (noise)
    {
        case Noise::white: return "white";
        case Noise::pink: return "pink";
        case Noise::brown: return "brown";
        case Noise::hum: return "hum";
        case Noise::fan: return "fan";
        case Noise::babble: return "babble";
        case Noise::keyboard: return "keyboard";
    }
    return "?";
}

// Babble and keyboard change level over time; the other five kinds count as stationary.
bool isStationary (Noise noise) { return noise != Noise::babble && noise != Noise::keyboard; }

// Each kind is built and then set to RMS 1 at the end, so the level is chosen afterwards with
// scaledNoise. The same seed and kind give the same samples.
std::vector<float> makeNoise (Noise noise, unsigned seed, double rate, int n, const std::vector<std::vector<float>>& voices)
{
    // Mixing in the kind gives each kind its own stream for one seed: seed 3 with pink (index 1)
    // seeds 3·7919 + 1 = 23758. Unsigned overflow wraps, which is defined.
    std::mt19937 rng (seed * 7919u + (unsigned) noise);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<float> x;
    switch (noise)
    {
        case Noise::white: x = gaussian (rng, n); break;
        case Noise::pink: x = pink (rng, n); break;
        case Noise::brown:
        {
            // Integrated white, with a leak at 10 Hz so it does not wander off.
            x = gaussian (rng, n);
            // One-pole leaky integrator: at 48 kHz leak = exp(-2π·10/48000) ≈ 0.99869, so the sum
            // slowly forgets instead of drifting like a true random walk.
            const double leak = std::exp (-twoPi * 10.0 / rate);
            double s = 0.0;
            for (auto& v : x)
                v = (float) (s = leak * s + v);
            break;
        }
        case Noise::hum:
        {
            // A cheap interface's hum: odd harmonics strong (a rectifier's buzz), up to 1 kHz, over
            // a hiss 40 dB down.
            x = gaussian (rng, n);
            for (auto& v : x)
                v *= 0.01f;
            // h runs from 1 to 20, which gives 50 Hz to 1 kHz.
            for (int h = 1; h * 50 <= 1000; ++h)
            {
                // Odd harmonics get full weight and even ones half, both falling as h^-0.8: h=1
                // gives 1, h=2 gives 0.287, h=3 gives 0.415.
                const double amp = (h % 2 == 1 ? 1.0 : 0.5) / std::pow ((double) h, 0.8);
                // Each harmonic gets its own random start phase from the same rng, so the
                // waveform's shape depends on the seed.
                const double phase = twoPi * unit (rng);
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] += (float) (amp * std::sin (twoPi * 50.0 * h * i / rate + phase));
            }
            break;
        }
        case Noise::fan:
        {
            // Low-passed broadband air noise, a blade tone at 110 Hz, a swell of +-2.5 dB every 4 s.
            x = pink (rng, n);
            // One-pole low-pass coefficient for a 1500 Hz corner; s is its state.
            const double lp = std::exp (-twoPi * 1500.0 / rate);
            double s = 0.0;
            const double swellPhase = twoPi * unit (rng);
            for (int i = 0; i < n; ++i)
            {
                s = lp * s + (1.0 - lp) * x[(size_t) i];
                const double t = i / rate;
                // The gain 10^(±0.125) swings between about 0.75 and 1.33 (±2.5 dB) at 0.25 Hz,
                // one cycle every 4 s, from a random phase.
                const double swell = std::pow (10.0, 2.5 / 20.0 * std::sin (twoPi * 0.25 * t + swellPhase));
                // The blade tone is added inside the swell, so it rises and falls with the air
                // noise.
                x[(size_t) i] = (float) (swell * (2.0 * s + 0.15 * std::sin (twoPi * 110.0 * t)));
            }
            break;
        }
        case Noise::babble:
        {
            x.assign ((size_t) n, 0.0f);
            for (size_t v = 0; v < voices.size(); ++v)
            {
                // A copy, so normalise does not touch the caller's clips. Each voice goes to RMS 1
                // before summing, so a loud clip does not outweigh the others.
                auto voice = voices[v];
                if (voice.empty())
                    continue;
                normalise (voice);
                // Random start inside the clip, and the modulo wraps, so a clip shorter than n
                // repeats. With no non-empty voices x stays all zero, and the final normalise
                // leaves it so.
                const auto offset = (size_t) (unit (rng) * (double) voice.size());
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] += voice[(offset + (size_t) i) % voice.size()];
            }
            break;
        }
        case Noise::keyboard:
        {
            // About eight keys a second: each a 4 ms burst ringing at 2 to 5 kHz, at random levels,
            // over a faint room hiss.
            x = gaussian (rng, n);
            for (auto& v : x)
                v *= 0.003f;
            // Gaps are exponential with mean 1/8 s plus a fixed 0.03 s. That makes the mean
            // spacing 0.155 s, and two keys are never closer than 30 ms.
            std::exponential_distribution<double> gap (8.0);
            std::normal_distribution<double> white (0.0, 1.0);
            for (double t = gap (rng); t < n / rate; t += gap (rng) + 0.03)
            {
                const double f = 2000.0 + 3000.0 * unit (rng);
                const double amp = 0.3 + 0.7 * unit (rng);
                // Pole radius for a 1.5 ms decay: at 48 kHz r = exp(-1/72) ≈ 0.9862.
                const double r = std::exp (-1.0 / (0.0015 * rate));
                const double w = twoPi * f / rate;
                double y1 = 0.0, y2 = 0.0;
                const int start = (int) (t * rate);
                // Each key rings for 20 ms (960 samples at 48 kHz), cut short at the end of the
                // signal.
                const int length = (int) (0.02 * rate);
                for (int i = 0; i < length && start + i < n; ++i)
                {
                    // Noise drives the resonator for the first 4 ms, fading with a 1 ms time
                    // constant; after that it rings freely.
                    const double excite = i < (int) (0.004 * rate) ? white (rng) * std::exp (-i / (0.001 * rate)) : 0.0;
                    // Two-pole resonator with poles at r·e^(±jw), so it rings at f and shrinks by
                    // r each sample.
                    const double y = excite + 2.0 * r * std::cos (w) * y1 - r * r * y2;
                    y2 = y1;
                    y1 = y;
                    x[(size_t) (start + i)] += (float) (amp * 0.2 * y);
                }
            }
            break;
        }
    }
    // Every kind ends at RMS 1, so the hiss and click levels set above only matter relative to
    // each other.
    normalise (x);
    return x;
}

double powerOf (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    // Mean square; 0 for n ≤ 0 instead of a division by zero.
    return n > 0 ? sum / n : 0.0;
}

double activeSpeechPower (const std::vector<float>& speech, double rate)
{
    // 20 ms frames, at least one sample (960 at 48 kHz). A trailing partial frame is dropped, and
    // a clip shorter than one frame gives 0.
    const int frame = std::max (1, (int) (0.02 * rate));
    std::vector<double> powers;
    for (size_t i = 0; i + (size_t) frame <= speech.size(); i += (size_t) frame)
        powers.push_back (powerOf (speech.data() + i, frame));
    if (powers.empty())
        return 0.0;
    // Frames at or above 1e-4 of the loudest (within 40 dB) are averaged; quieter ones count as
    // pauses and are left out.
    const double loudest = *std::max_element (powers.begin(), powers.end());
    double sum = 0.0;
    int count = 0;
    for (double p : powers)
        if (p >= loudest * 1.0e-4)
        {
            sum += p;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

std::vector<float> scaledNoise (const std::vector<float>& speech, const std::vector<float>& noise, double snrDb, double rate)
{
    const double speechPower = activeSpeechPower (speech, rate);
    const double noisePower = powerOf (noise.data(), (int) noise.size());
    // Example: speech power 0.01, noise power 1 and snrDb 10 give g = sqrt(0.01/1/10) ≈ 0.0316.
    // The 1e-20 floor keeps silent noise from dividing by zero.
    const auto g = (float) std::sqrt (speechPower / std::max (noisePower, 1.0e-20) / std::pow (10.0, snrDb / 10.0));
    std::vector<float> out (noise);
    for (auto& v : out)
        v *= g;
    return out;
}

double siSdr (const float* estimate, const float* reference, int n)
{
    double meanE = 0.0, meanR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        meanE += estimate[i];
        meanR += reference[i];
    }
    // The max with 1 keeps n = 0 from dividing by zero.
    meanE /= std::max (n, 1);
    meanR /= std::max (n, 1);
    double dot = 0.0, rr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        dot += (estimate[i] - meanE) * (reference[i] - meanR);
        rr += (reference[i] - meanR) * (reference[i] - meanR);
    }
    // alpha is the least-squares gain of the reference inside the estimate, which is what makes
    // the score ignore scale: an estimate of 2·reference leaves error 0.
    const double alpha = dot / std::max (rr, 1.0e-20);
    double target = 0.0, error = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = alpha * (reference[i] - meanR);
        const double e = (estimate[i] - meanE) - t;
        target += t * t;
        error += e * e;
    }
    // The floors keep the log finite: an exact match has error 0, floored to 1e-20, giving a large
    // but finite score.
    return 10.0 * std::log10 (std::max (target, 1.0e-20) / std::max (error, 1.0e-20));
}

std::vector<float> readMono (const std::string& path, double& rate)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
    // On any failure an empty vector is returned and rate is left untouched.
    if (! stream->openedOk())
        return {};
    // The stream's ownership passes to the reader through release().
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    rate = reader->sampleRate;
    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            sum += buffer.getSample (ch, i);
        // Channels are averaged: a stereo sample of 1 on the left and 0 on the right gives 0.5.
        out[(size_t) i] = sum / (float) buffer.getNumChannels();
    }
    return out;
}

bool writeMono (const std::string& path, const std::vector<float>& samples, double rate)
{
    juce::File file (path);
    // Deleted first, because a JUCE FileOutputStream opened on an existing file writes after its
    // end.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    // One channel, 32-bit samples, no metadata.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer takes the stream only once it exists; if creation failed, the unique_ptr still
    // deletes the stream.
    stream.release();
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

std::vector<float> realVoiceClips (int maxClips)
{
    static const char* const names[] = { "Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                         "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right" };
    std::vector<float> out;
    int taken = 0;
    for (const char* name : names)
    {
        if (taken >= maxClips)
            break;
        double rate = 0.0;
        const auto clip = readMono (std::string ("/usr/share/sounds/alsa/") + name + ".wav", rate);
        // Unreadable clips, and clips not at 48 kHz within 1 Hz, are skipped and do not count
        // toward maxClips.
        if (clip.empty() || std::abs (rate - 48000.0) > 1.0)
            continue;
        out.insert (out.end(), clip.begin(), clip.end());
        // 0.3 s of silence (14400 samples) after each clip taken.
        out.insert (out.end(), (size_t) (0.3 * 48000.0), 0.0f);
        ++taken;
    }
    return out;
}

} // namespace orlisk::test::material
