// SPDX-License-Identifier: GPL-3.0-or-later
#include "DenoiseDSP.h"

#include "dsp/LanesMath.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace orlisk
{

namespace
{
// FFTW's planner is not reentrant: two instances preparing on two threads take turns. Never taken on
// the audio thread (execution with new arrays needs no lock).
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename T> struct FftwFree
{
    void operator() (T* p) const noexcept { fftwf_free (p); }
};
template <typename T> using FftwArray = std::unique_ptr<T[], FftwFree<T>>;

FftwArray<float> realArray (int n)
{
    auto* p = fftwf_alloc_real ((size_t) n);
    if (p == nullptr)
        throw std::bad_alloc();
    std::fill (p, p + n, 0.0f);
    return FftwArray<float> (p);
}

FftwArray<fftwf_complex> complexArray (int n)
{
    auto* p = fftwf_alloc_complex ((size_t) n);
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset (p, 0, sizeof (fftwf_complex) * (size_t) n);
    return FftwArray<fftwf_complex> (p);
}

// Periodic Hann of length `length` at n.
double hann (int n, int length) { return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / length); }

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// The estimator's constants. Time constants are in seconds (the hop is 5 ms); the rest as the
// methods publish them, tuned on the denoise bench.
constexpr double noiseTau = 1.5; // the noise power's recursive average
constexpr double presenceTau = 0.15; // the smoothed presence that unsticks the noise estimate
constexpr float presenceStuck = 0.99f;
constexpr float speechSnr = 31.6f; // the a priori SNR that speech is taken to have (15 dB)
constexpr double smoothTau = 0.072; // the band power smoothed for its running minimum
constexpr double subwindowSeconds = 0.5; // the running minimum's window: minimumSubwindows of these
constexpr int minimumSubwindows = 6;
constexpr float minimumCap = 4.0f; // the noise estimate never above this times the running minimum
constexpr float decisionDirected = 0.93f; // weight of the previous frame's clean estimate
constexpr float priorSnrFloor = 0.0031623f; // -25 dB
constexpr double priorSmoothTau = 0.045; // the a priori SNR smoothed for the speech-absence estimate
constexpr float absentBelow = 0.1f, presentAbove = 0.631f; // -10 and -2 dB: its ramp from absent to present
constexpr int globalHalfWidth = 10; // bands each side of the global average (the local one: 1)
constexpr float absenceMost = 0.99f; // the a priori speech absence at most
constexpr double bandWidthRatio = 0.0595; // a twelfth of an octave, as a fraction of the band's start
constexpr float noiseFloorPower = 1.0e-12f; // no band's noise below this (silence), unnormalised power
constexpr int startFrames = 8; // the first 40 ms set the noise estimate as their mean
constexpr double voiceLowestHz = 70.0; // no voice below: those bins never pass more than the first above
constexpr int publishEvery = 4; // frames per readout update
} // namespace

struct DenoiseDSP::Transform
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    std::array<FftwArray<float>, 2> time; // windowed frame, then the synthesised frame
    std::array<FftwArray<fftwf_complex>, 2> spectrum;
    std::array<std::vector<float>, 2> input; // the last `frame` input samples, oldest first
    std::array<std::vector<float>, 2> overlap; // two hops being summed
    std::array<std::vector<float>, 2> ready; // the hop that goes out next
    std::vector<float> analysis; // frame samples
    std::vector<float> synthesis; // the last two hops of the frame, with 1 / size folded in

    ~Transform()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }
};

struct DenoiseDSP::Estimator
{
    // The estimator works on bands: single bins up to about 1.6 kHz, then widening to a twelfth of
    // an octave, which also steadies each band's statistics (and costs a sixth of the bins' work).
    // Per band, padded to whole lanes.
    std::vector<int> edges; // bands + 1 bin edges
    int bands = 0;
    std::vector<float> power, freqSmoothed, noise, presence, cleanPrevious, gain, smoothed, currentMin, windowMin;
    std::vector<float> zeta, prior, expMinusV, lsa, local, global, running;
    std::vector<float> subwindowMins; // minimumSubwindows rows of bands
    std::vector<float> binPower, binGain; // per bin
    int subwindowFrames = 100, subwindowPos = 0, subwindowIndex = 0;
    int framesSeen = 0;
    float noiseKeep = 0.99f, presenceKeep = 0.97f, smoothKeep = 0.93f, zetaKeep = 0.9f, framePresence = 0.0f;
    int voiceBottom = 2, voiceTop = 40; // bands of 100 Hz .. 4 kHz
    int belowVoice = 2; // the bands (single bins) below voiceLowestHz
    std::vector<int> bandStart; // the readout's numBands + 1 bin edges
    std::array<double, numBands> inputSums {}, inputShown {};
    float fullScalePower = 1.0f;
};

int DenoiseDSP::hopSamples (double sampleRate) noexcept { return std::max (1, (int) std::lround (hopSeconds * sampleRate)); }
int DenoiseDSP::frameSamples (double sampleRate) noexcept { return std::max (4, (int) std::lround (frameSeconds * sampleRate)); }
int DenoiseDSP::fftSize (double sampleRate) noexcept { return nextPowerOfTwo (frameSamples (sampleRate)); }

DenoiseDSP::DenoiseDSP() = default;
DenoiseDSP::~DenoiseDSP() = default;

void DenoiseDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 8000.0);
    maxBlockSize = (int) spec.maximumBlockSize;
    hop = hopSamples (sampleRate);
    frame = frameSamples (sampleRate);
    size = fftSize (sampleRate);
    bins = size / 2 + 1;

    auto t = std::make_unique<Transform>();
    for (int ch = 0; ch < 2; ++ch)
    {
        t->time[(size_t) ch] = realArray (size);
        t->spectrum[(size_t) ch] = complexArray (bins);
        t->input[(size_t) ch].assign ((size_t) frame, 0.0f);
        t->overlap[(size_t) ch].assign ((size_t) (2 * hop), 0.0f);
        t->ready[(size_t) ch].assign ((size_t) hop, 0.0f);
    }
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        t->forward = fftwf_plan_dft_r2c_1d (size, t->time[0].get(), t->spectrum[0].get(), FFTW_ESTIMATE);
        t->inverse = fftwf_plan_dft_c2r_1d (size, t->spectrum[0].get(), t->time[0].get(), FFTW_ESTIMATE);
    }
    if (t->forward == nullptr || t->inverse == nullptr)
        throw std::runtime_error ("Denoise: no FFT plan for size " + std::to_string (size));

    // Low-delay windows: the analysis window rises over frame - hop samples and falls over one hop;
    // the synthesis window lives on the last two hops only, where the two multiply to a Hann of two
    // hops, whose shifts by a hop sum to one. Output is complete two hops after it came in.
    const int rise = frame - hop;
    t->analysis.resize ((size_t) frame);
    for (int n = 0; n < frame; ++n)
        t->analysis[(size_t) n] = (float) (n < rise ? std::sqrt (hann (n, 2 * rise)) : std::sqrt (hann (n - (frame - 2 * hop), 2 * hop)));
    t->synthesis.resize ((size_t) (2 * hop));
    for (int j = 0; j < 2 * hop; ++j)
    {
        const int n = frame - 2 * hop + j;
        const double product = hann (j, 2 * hop);
        const double a = n < rise ? std::sqrt (hann (n, 2 * rise)) : std::sqrt (product);
        t->synthesis[(size_t) j] = (float) ((a > 0.0 ? product / a : 0.0) / size);
    }

    auto e = std::make_unique<Estimator>();
    e->edges.push_back (0);
    while (e->edges.back() < bins)
    {
        const int at = e->edges.back();
        e->edges.push_back (std::min (bins, at + std::max (1, (int) (at * bandWidthRatio))));
    }
    e->bands = (int) e->edges.size() - 1;
    const size_t padded = (size_t) ((e->bands + 3) / 4 * 4);
    for (auto* v : { &e->power, &e->freqSmoothed, &e->noise, &e->presence, &e->cleanPrevious, &e->gain, &e->smoothed,
                     &e->currentMin, &e->windowMin, &e->zeta, &e->prior, &e->expMinusV, &e->lsa, &e->local, &e->global,
                     &e->running })
        v->assign (padded + 1, 0.0f);
    e->subwindowMins.assign ((padded + 1) * minimumSubwindows, 0.0f);
    e->binPower.assign ((size_t) bins, 0.0f);
    e->binGain.assign ((size_t) bins, 1.0f);
    const double hopTime = hop / sampleRate;
    e->noiseKeep = (float) std::exp (-hopTime / noiseTau);
    e->presenceKeep = (float) std::exp (-hopTime / presenceTau);
    e->smoothKeep = (float) std::exp (-hopTime / smoothTau);
    e->zetaKeep = (float) std::exp (-hopTime / priorSmoothTau);
    e->subwindowFrames = std::max (1, (int) std::lround (subwindowSeconds / hopTime));
    const auto bandAt = [&] (double hz) {
        const int bin = (int) std::lround (hz * size / sampleRate);
        return (int) (std::upper_bound (e->edges.begin(), e->edges.end(), bin) - e->edges.begin()) - 1;
    };
    // The lowest bands are single bins: these are the bins centred below voiceLowestHz.
    e->belowVoice = std::clamp ((int) std::ceil (voiceLowestHz * size / sampleRate), 1, e->bands - 1);
    e->voiceBottom = std::clamp (bandAt (100.0), 0, e->bands - 1);
    e->voiceTop = std::clamp (bandAt (4000.0), e->voiceBottom + 1, e->bands);
    e->bandStart.resize (numBands + 1);
    for (int b = 0; b <= numBands; ++b)
    {
        const double hz = bandLowHz * std::pow (bandHighHz / bandLowHz, (double) b / numBands);
        e->bandStart[(size_t) b] = std::clamp ((int) std::lround (hz * size / sampleRate), 1, bins - 1);
    }
    double windowEnergy = 0.0;
    for (float w : t->analysis)
        windowEnergy += (double) w * w;
    // A full-scale sine's power summed over the bins of one side.
    e->fullScalePower = (float) (0.25 * size * windowEnergy);

    transform = std::move (t);
    estimator = std::move (e);
    reset();
}

void DenoiseDSP::reset() noexcept
{
    if (transform == nullptr)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill (transform->input[(size_t) ch].begin(), transform->input[(size_t) ch].end(), 0.0f);
        std::fill (transform->overlap[(size_t) ch].begin(), transform->overlap[(size_t) ch].end(), 0.0f);
        std::fill (transform->ready[(size_t) ch].begin(), transform->ready[(size_t) ch].end(), 0.0f);
    }
    auto& e = *estimator;
    std::fill (e.zeta.begin(), e.zeta.end(), 0.0f);
    e.framePresence = 0.0f;
    for (auto* v : { &e.power, &e.freqSmoothed, &e.noise, &e.presence, &e.cleanPrevious, &e.smoothed, &e.currentMin,
                     &e.windowMin, &e.binPower })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (e.gain.begin(), e.gain.end(), 1.0f);
    std::fill (e.binGain.begin(), e.binGain.end(), 1.0f);
    std::fill (e.subwindowMins.begin(), e.subwindowMins.end(), 0.0f);
    e.subwindowPos = 0;
    e.subwindowIndex = 0;
    e.framesSeen = 0;
    e.inputSums.fill (0.0);
    e.inputShown.fill (0.0);

    fill = 0;
    frameCount = 0;
    // Snapped to the amount: a stage reset while on starts on (its first two hops are the input).
    depthDb = std::clamp (settings.amount, 0.0f, 100.0f) * maxDepthDb / 100.0f;
    // Reset while on, the stage is wet at once: the input before the reset counts as silence, so
    // the overlap is complete.
    synthesising = wet = depthDb > 0.0f;
    synthesisFrames = wet ? 2 : 0;
    unityFrames = 0;
    published.reductionDb.store (0.0f, std::memory_order_relaxed);
}

void DenoiseDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples));
}

[[gnu::always_inline]] inline void DenoiseDSP::processBody (juce::AudioBuffer<float>& buffer, int numChannels,
                                                            int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || transform == nullptr)
        return;
    const int channels = std::min (2, numChannels);
    auto& t = *transform;

    int done = 0;
    while (done < numSamples)
    {
        const int n = std::min (hop - fill, numSamples - done);
        const int at = frame - hop + fill;
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer (ch, done);
            float* in = t.input[(size_t) ch].data();
            std::memcpy (in + at, x, sizeof (float) * (size_t) n);
            // Dry, the input two hops back (still in the frame); wet, the hop synthesised last.
            const float* out = wet ? t.ready[(size_t) ch].data() + fill : in + at - 2 * hop;
            std::memcpy (x, out, sizeof (float) * (size_t) n);
        }
        fill += n;
        done += n;
        if (fill == hop)
        {
            processFrame (channels);
            fill = 0;
        }
    }
}

void DenoiseDSP::processFrame (int channels) noexcept
{
    auto& t = *transform;
    auto& e = *estimator;
    const float* window = t.analysis.data();

    for (int ch = 0; ch < channels; ++ch)
    {
        float* time = t.time[(size_t) ch].get();
        const float* in = t.input[(size_t) ch].data();
        for (int n = 0; n < frame; ++n)
            time[n] = in[n] * window[n];
        std::fill (time + frame, time + size, 0.0f);
        fftwf_execute_dft_r2c (t.forward, time, t.spectrum[(size_t) ch].get());
    }

    // One mask from the channels' mean: its power per bin, then per band.
    {
        const fftwf_complex* a = t.spectrum[0].get();
        const fftwf_complex* b = channels > 1 ? t.spectrum[1].get() : a;
        float* p = e.binPower.data();
        for (int k = 0; k < bins; ++k)
        {
            const float re = 0.5f * (a[k][0] + b[k][0]);
            const float im = 0.5f * (a[k][1] + b[k][1]);
            p[k] = re * re + im * im;
        }
        for (int u = 0; u < e.bands; ++u)
        {
            float sum = 0.0f;
            for (int k = e.edges[(size_t) u]; k < e.edges[(size_t) u + 1]; ++k)
                sum += p[k];
            e.power[(size_t) u] = sum / (float) (e.edges[(size_t) u + 1] - e.edges[(size_t) u]);
        }
    }

    // The deepest attenuation moves one step per frame towards the amount. Turned on, the stage
    // synthesises two frames at 0 dB before its output is the synthesis (then both halves of the
    // hop going out are there, and it equals the input but for rounding); turned off, it goes back
    // to the input two frames after the depth came back to 0 dB, where the gain is exactly 1.
    const float targetDb = std::clamp (settings.amount, 0.0f, 100.0f) * maxDepthDb / 100.0f;
    if (targetDb > 0.0f)
        synthesising = true;
    if ((synthesising && synthesisFrames >= 2) || targetDb < depthDb)
    {
        const float step = depthSlewDbPerSecond * (float) (hop / sampleRate);
        depthDb = targetDb > depthDb ? std::min (targetDb, depthDb + step) : std::max (targetDb, depthDb - step);
    }

    computeGains();

    if (synthesising)
    {
        // Each band's gain on its bins.
        for (int u = 0; u < e.bands; ++u)
            std::fill (e.binGain.begin() + e.edges[(size_t) u], e.binGain.begin() + e.edges[(size_t) u + 1], e.gain[(size_t) u]);
        const float* g = e.binGain.data();
        const float* w = t.synthesis.data();
        for (int ch = 0; ch < channels; ++ch)
        {
            fftwf_complex* s = t.spectrum[(size_t) ch].get();
            for (int k = 0; k < bins; ++k)
            {
                s[k][0] *= g[k];
                s[k][1] *= g[k];
            }
            float* time = t.time[(size_t) ch].get();
            fftwf_execute_dft_c2r (t.inverse, s, time);
            float* o = t.overlap[(size_t) ch].data();
            const float* y = time + frame - 2 * hop;
            for (int j = 0; j < 2 * hop; ++j)
                o[j] += y[j] * w[j];
            std::memcpy (t.ready[(size_t) ch].data(), o, sizeof (float) * (size_t) hop);
            std::memmove (o, o + hop, sizeof (float) * (size_t) hop);
            std::fill (o + hop, o + 2 * hop, 0.0f);
        }
        synthesisFrames = std::min (synthesisFrames + 1, 2);
        unityFrames = (targetDb <= 0.0f && depthDb <= 0.0f) ? unityFrames + 1 : 0;
        wet = synthesisFrames >= 2;
        if (unityFrames >= 2)
        {
            synthesising = wet = false;
            synthesisFrames = unityFrames = 0;
            for (int ch = 0; ch < 2; ++ch)
                std::fill (t.overlap[(size_t) ch].begin(), t.overlap[(size_t) ch].end(), 0.0f);
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& in = t.input[(size_t) ch];
        std::memmove (in.data(), in.data() + hop, sizeof (float) * (size_t) (frame - hop));
    }

    for (int b = 0; b < numBands; ++b)
        for (int k = e.bandStart[(size_t) b]; k < std::max (e.bandStart[(size_t) b + 1], e.bandStart[(size_t) b] + 1); ++k)
            e.inputSums[(size_t) b] += e.binPower[(size_t) k];
    if (++frameCount >= publishEvery)
    {
        frameCount = 0;
        publish();
    }
}

void DenoiseDSP::computeGains() noexcept
{
    using dsp::Lanes;
    using dsp::lanesOf;
    auto& e = *estimator;
    const int bands = e.bands;
    const int lanes = (bands + 3) / 4;

    // Noise: the first frames' mean, then a recursive average of the expected noise power given the
    // frame, weighted by the probability that speech is absent (so it follows noise under speech and
    // leaves vowels alone), held under a few times the running minimum of the smoothed power (so a
    // voice without noise, or a long vowel, never becomes its own noise estimate).
    const bool starting = e.framesSeen < startFrames;
    const float startWeight = 1.0f / (float) (e.framesSeen + 1);
    ++e.framesSeen;

    // The running minimum, by sub-windows.
    const bool closeSubwindow = ++e.subwindowPos >= e.subwindowFrames;
    float* subRow = e.subwindowMins.data() + (size_t) e.subwindowIndex * e.power.size();

    const float depthGain = depthDb > 0.0f ? std::pow (10.0f, -depthDb / 20.0f) : 1.0f;
    const Lanes gainFloor = lanesOf (depthGain);
    const Lanes logFloor = lanesOf (std::log (depthGain));
    const Lanes one = lanesOf (1.0f);
    const Lanes noiseKeep = lanesOf (e.noiseKeep), presenceKeep = lanesOf (e.presenceKeep), smoothKeep = lanesOf (e.smoothKeep);

    {
        // The power smoothed over three bands, for the minimum.
        const float* p = e.power.data();
        float* f = e.freqSmoothed.data();
        f[0] = 0.75f * p[0] + 0.25f * p[1];
        for (int k = 1; k < bands - 1; ++k)
            f[k] = 0.25f * (p[k - 1] + p[k + 1]) + 0.5f * p[k];
        f[bands - 1] = 0.75f * p[bands - 1] + 0.25f * p[bands - 2];
    }

    for (int l = 0; l < lanes; ++l)
    {
        const size_t k = (size_t) l * 4;
        Lanes power, noise, presence, clean, smoothed, curMin, winMin;
        std::memcpy (&power, e.power.data() + k, sizeof power);
        std::memcpy (&noise, e.noise.data() + k, sizeof noise);
        std::memcpy (&presence, e.presence.data() + k, sizeof presence);
        std::memcpy (&clean, e.cleanPrevious.data() + k, sizeof clean);
        std::memcpy (&smoothed, e.smoothed.data() + k, sizeof smoothed);
        std::memcpy (&curMin, e.currentMin.data() + k, sizeof curMin);
        std::memcpy (&winMin, e.windowMin.data() + k, sizeof winMin);

        Lanes fpower;
        std::memcpy (&fpower, e.freqSmoothed.data() + k, sizeof fpower);
        if (starting)
        {
            noise = noise + (power - noise) * lanesOf (startWeight);
            smoothed = smoothed + (fpower - smoothed) * lanesOf (startWeight);
            curMin = smoothed;
            winMin = smoothed;
        }
        else
        {
            const Lanes posterior = power / noise;
            Lanes pH1 = one / (one + lanesOf (1.0f + speechSnr) * dsp::expLanes (-posterior * lanesOf (speechSnr / (1.0f + speechSnr))));
            presence = presenceKeep * presence + (one - presenceKeep) * pH1;
            pH1 = presence > lanesOf (presenceStuck) ? dsp::minLanes (pH1, lanesOf (presenceStuck)) : pH1;
            const Lanes expected = (one - pH1) * power + pH1 * noise;
            noise = noiseKeep * noise + (one - noiseKeep) * expected;

            smoothed = smoothKeep * smoothed + (one - smoothKeep) * fpower;
            curMin = dsp::minLanes (curMin, smoothed);
            const Lanes least = dsp::minLanes (curMin, winMin);
            noise = dsp::minLanes (noise, least * lanesOf (minimumCap));
        }
        noise = dsp::maxLanes (noise, lanesOf (noiseFloorPower));

        // Gain: the log-spectral amplitude estimator with a decision-directed a priori SNR, raised
        // to the speech presence probability against the floor.
        const Lanes gamma = power / noise;
        const Lanes prior = dsp::maxLanes (lanesOf (decisionDirected) * clean / noise
                                               + lanesOf (1.0f - decisionDirected) * dsp::maxLanes (gamma - one, lanesOf (0.0f)),
                                           lanesOf (priorSnrFloor));
        const Lanes ratio = prior / (one + prior);
        const Lanes v = dsp::maxLanes (ratio * gamma, lanesOf (1.0e-6f));
        const Lanes expMinusV = dsp::expLanes (-v);
        // E1(v): its series below 1, a rational fit above (within 5e-5).
        const Lanes series = lanesOf (-0.57721566f) - dsp::logLanes (v)
                             + v * (one + v * (lanesOf (-0.25f) + v * (lanesOf (1.0f / 18.0f) + v * (lanesOf (-1.0f / 96.0f) + v * lanesOf (1.0f / 600.0f)))));
        const Lanes fit = expMinusV / v * (v * v + lanesOf (2.334733f) * v + lanesOf (0.250621f))
                          / (v * v + lanesOf (3.330657f) * v + lanesOf (1.681534f));
        const Lanes e1 = v < one ? series : fit;
        const Lanes lsa = dsp::minLanes (ratio * dsp::expLanes (lanesOf (0.5f) * e1), one);
        clean = lsa * lsa * power;

        Lanes zeta;
        std::memcpy (&zeta, e.zeta.data() + k, sizeof zeta);
        zeta = lanesOf (e.zetaKeep) * zeta + lanesOf (1.0f - e.zetaKeep) * prior;
        std::memcpy (e.zeta.data() + k, &zeta, sizeof zeta);
        std::memcpy (e.prior.data() + k, &prior, sizeof prior);
        std::memcpy (e.expMinusV.data() + k, &expMinusV, sizeof expMinusV);
        std::memcpy (e.lsa.data() + k, &lsa, sizeof lsa);

        std::memcpy (e.noise.data() + k, &noise, sizeof noise);
        std::memcpy (e.presence.data() + k, &presence, sizeof presence);
        std::memcpy (e.cleanPrevious.data() + k, &clean, sizeof clean);
        std::memcpy (e.smoothed.data() + k, &smoothed, sizeof smoothed);
        std::memcpy (e.currentMin.data() + k, &curMin, sizeof curMin);
        std::memcpy (e.windowMin.data() + k, &winMin, sizeof winMin);
    }

    // The a priori probability that speech is absent, from the smoothed a priori SNR averaged
    // locally (3 bins), globally (21 bins) and over the voice band of the frame: where all three are
    // low the gain goes to the floor, which keeps the pauses free of the bins that musical noise
    // would make.
    {
        const float* z = e.zeta.data();
        float* run = e.running.data();
        run[0] = 0.0f;
        for (int k = 0; k < bands; ++k)
            run[k + 1] = run[k] + z[k];
        const auto average = [&] (int k, int half) {
            const int a = std::max (0, k - half), b = std::min (bands, k + half + 1);
            return (run[b] - run[a]) / (float) (b - a);
        };
        for (int k = 0; k < bands; ++k)
        {
            e.local[(size_t) k] = average (k, 1);
            e.global[(size_t) k] = average (k, globalHalfWidth);
        }
        const float frameZeta = (run[e.voiceTop] - run[e.voiceBottom]) / (float) std::max (1, e.voiceTop - e.voiceBottom);
        e.framePresence = frameZeta <= absentBelow ? 0.0f
                          : std::clamp (std::log (frameZeta / absentBelow) / std::log (presentAbove / absentBelow), 0.0f, 1.0f);
    }
    const Lanes logZetaMin = lanesOf (std::log (absentBelow));
    const Lanes zetaSpan = lanesOf (1.0f / std::log (presentAbove / absentBelow));
    const Lanes framePresence = lanesOf (e.framePresence);
    const Lanes qMax = lanesOf (absenceMost);
    for (int l = 0; l < lanes; ++l)
    {
        const size_t k = (size_t) l * 4;
        Lanes local, global, prior, expMinusV, lsa;
        std::memcpy (&local, e.local.data() + k, sizeof local);
        std::memcpy (&global, e.global.data() + k, sizeof global);
        std::memcpy (&prior, e.prior.data() + k, sizeof prior);
        std::memcpy (&expMinusV, e.expMinusV.data() + k, sizeof expMinusV);
        std::memcpy (&lsa, e.lsa.data() + k, sizeof lsa);
        const auto presenceOf = [&] (Lanes x) {
            return dsp::minLanes (dsp::maxLanes ((dsp::logLanes (dsp::maxLanes (x, lanesOf (1.0e-10f))) - logZetaMin) * zetaSpan,
                                                 lanesOf (0.0f)),
                                  one);
        };
        const Lanes absence = dsp::minLanes (one - presenceOf (local) * presenceOf (global) * framePresence, qMax);
        const Lanes present = one / (one + absence / (one - absence) * (one + prior) * expMinusV);
        Lanes gain = dsp::expLanes (present * dsp::logLanes (dsp::maxLanes (lsa, gainFloor)) + (one - present) * logFloor);
        gain = dsp::minLanes (dsp::maxLanes (gain, gainFloor), one);
        std::memcpy (e.gain.data() + k, &gain, sizeof gain);
    }
    {
        // Below the voice (the DC bin and the one above it) nothing of the voice is to be kept,
        // and their estimate is the least steady (the DC bin has one degree of freedom, and a low
        // rumble swings them from frame to frame): they never pass more than the first voice bin.
        float least = e.gain[(size_t) e.belowVoice];
        for (int k = 0; k < e.belowVoice; ++k)
            least = std::min (least, e.gain[(size_t) k]);
        std::fill (e.gain.begin(), e.gain.begin() + e.belowVoice, least);
    }

    if (! starting && closeSubwindow)
    {
        // The finished sub-window's minimum replaces the oldest; the window's minimum is theirs.
        e.subwindowPos = 0;
        const size_t stride = e.power.size();
        std::memcpy (subRow, e.currentMin.data(), sizeof (float) * stride);
        e.subwindowIndex = (e.subwindowIndex + 1) % minimumSubwindows;
        const int filled = std::min (minimumSubwindows, e.framesSeen / e.subwindowFrames);
        for (size_t k = 0; k < stride; ++k)
        {
            float m = e.currentMin[k];
            for (int r = 0; r < filled; ++r)
                m = std::min (m, e.subwindowMins[(size_t) r * stride + k]);
            e.windowMin[k] = m;
            e.currentMin[k] = e.smoothed[k];
        }
    }
    else if (starting)
    {
        e.subwindowPos = 0;
    }
}

void DenoiseDSP::publish() noexcept
{
    auto& e = *estimator;
    double in = 0.0, out = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        in += e.binPower[(size_t) k];
        out += e.binPower[(size_t) k] * e.binGain[(size_t) k] * e.binGain[(size_t) k];
    }
    published.reductionDb.store (synthesising && in > 0.0 ? (float) (10.0 * std::log10 (in / std::max (out, in * 1.0e-6))) : 0.0f,
                                 std::memory_order_relaxed);
    int band = 0;
    for (int b = 0; b < numBands; ++b)
    {
        double noise = 0.0, input = 0.0;
        for (int k = e.bandStart[(size_t) b]; k < std::max (e.bandStart[(size_t) b + 1], e.bandStart[(size_t) b] + 1); ++k)
        {
            while (e.edges[(size_t) band + 1] <= k)
                ++band;
            noise += e.noise[(size_t) band];
        }
        // The input over the frames since the last readout, smoothed a little more, so the picture
        // shows a level rather than one frame's scatter.
        auto& shown = e.inputShown[(size_t) b];
        shown = 0.6 * shown + 0.4 * e.inputSums[(size_t) b] / publishEvery;
        e.inputSums[(size_t) b] = 0.0;
        input = shown;
        const auto db = [&] (double p) { return (float) (10.0 * std::log10 (std::max (p / e.fullScalePower, 1.0e-15))); };
        published.noiseDb[(size_t) b].store (db (noise), std::memory_order_relaxed);
        published.inputDb[(size_t) b].store (db (input), std::memory_order_relaxed);
    }
}

ORLISK_SIMD_DEFINE (DenoiseDSP, processOn, processBody,
                    (juce::AudioBuffer<float> & buffer, int numChannels, int numSamples),
                    (buffer, numChannels, numSamples))

} // namespace orlisk
