// SPDX-License-Identifier: GPL-3.0-or-later
#include "HalfBandOversampler.h"

#include "dsp/BiquadLanes.h"

#include <cstring>

namespace orlisk::dsp
{

namespace
{
// Through a reference, not a return value: an eight-float vector returned from a function compiled
// without AVX would change the calling convention (each of these is inlined anyway).
template <typename V>
void load (V& v, const float* p) noexcept
{
    std::memcpy (&v, p, sizeof (v));
}
} // namespace

// Keeps only the nonzero coefficients of one half of the symmetric half-band kernel, plus its
// centre. For a size of 7 (n = 1), c[0] and c[2] become taps, c[3] becomes centre, and span is 4:
// the number of low-rate frames the even phase covers.
void HalfBandOversampler::HalfBand::design (float transitionWidth, float stopbandDb, int maxBlock)
{
    const auto kernel = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* c = kernel->getRawCoefficients();
    const int size = (int) kernel->getFilterOrder() + 1; // 4n + 3
    // order feeds the latency sum in HalfBandOversampler::prepare.
    order = size - 1;
    const int middle = size / 2; // 2n + 1
    taps.clear();
    for (int k = 0; k < middle; k += 2)
        taps.push_back (c[k]);
    centre = c[middle];
    // The folded pairs x[i + j] and x[i + history - j] together reach across 2 x taps frames, so
    // each output needs span - 1 frames of past input.
    span = 2 * (int) taps.size();
    tapLanes.clear();
    wideTaps.clear();
    for (const float tap : taps)
    {
        // Each tap is stored two ways: broadcast into a Lanes value for the four-float path, and
        // as eight copies in wideTaps for the eight-float path. Either way, convolve loads one
        // whole vector per tap.
        tapLanes.push_back (Lanes {} + tap);
        wideTaps.insert (wideTaps.end(), 8, tap);
    }
    // History, the block, and three frames more: the last step of a block that is not a multiple
    // of four reads them (and its extra results are dropped).
    line.assign ((size_t) (2 * (span - 1 + maxBlock + 3)), 0.0f);
}

// Clears the history only; the designed taps stay.
void HalfBandOversampler::HalfBand::reset() noexcept { std::fill (line.begin(), line.end(), 0.0f); }

template <typename V>
[[gnu::always_inline]] inline void HalfBandOversampler::HalfBand::convolve (int numSamples, float* left, float* right,
                                                                            int stride) noexcept
{
    // Four samples of both channels a step, in 8 / lanes vectors: left and right at sample i, then
    // at i + 1, i + 2, i + 3. Each lane adds its taps one by one from the outermost pair in, as
    // JUCE does, so the rounding is the same whatever the width.
    constexpr int lanes = (int) (sizeof (V) / sizeof (float));
    constexpr int parts = 8 / lanes;
    // Past frames kept at the front of line by the memmove at the end, so the block's frames
    // follow them.
    const int history = span - 1;
    const int length = (int) taps.size();
    const float* x = line.data();
    // Steps of four frames. With numSamples 10, the last step computes frames 8 to 11, reading the
    // three spare frames design allocated, and the output loop writes only 8 and 9.
    for (int i = 0; i < numSamples; i += 4)
    {
        V sums[parts] {};
        // older walks forward from the oldest frame and newer walks back from the newest, so each
        // tap multiplies the sum of its symmetric pair once.
        const float* older = x + 2 * i;
        const float* newer = x + 2 * (history + i);
        for (int j = 0; j < length; ++j)
        {
            V c;
            if constexpr (lanes == 4)
                c = tapLanes[(size_t) j];
            else
                load (c, wideTaps.data() + 8 * j);
            for (int p = 0; p < parts; ++p)
            {
                V a, b;
                load (a, older + 2 * j + lanes * p);
                load (b, newer - 2 * j + lanes * p);
                // Lane l of sums[p] is frame i + (lanes x p + l) / 2, channel l % 2. With four
                // lanes, sums[0] holds frames i and i + 1, and sums[1] holds frames i + 2 and i +
                // 3.
                sums[p] += (a + b) * c;
            }
        }
        for (int s = 0; s < 4 && i + s < numSamples; ++s)
        {
            // A stride of 2 lets the up stage write its even outputs between the odd ones already
            // in its buffer; the down stage passes 1.
            left[(i + s) * stride] = sums[2 * s / lanes][2 * s % lanes];
            // With one channel the right lane is still computed, from zeros, and then dropped.
            if (right != nullptr)
                right[(i + s) * stride] = sums[2 * s / lanes][2 * s % lanes + 1];
        }
    }
    // Keeps the last history frames as the next block's past. A block longer than the maxBlock
    // given to design would run past the end of line.
    std::memmove (line.data(), line.data() + 2 * numSamples, sizeof (float) * (size_t) (2 * history));
}

void HalfBandOversampler::Stage::prepare (float upWidth, float upStopDb, float downWidth, float downStopDb,
                                          int channels, int maxInput)
{
    // Both filters are sized for maxInput low-rate frames; the buffer holds the stage's 2 x
    // maxInput high-rate samples per channel.
    up.design (upWidth, upStopDb, maxInput);
    down.design (downWidth, downStopDb, maxInput);
    // One odd-phase delay line per channel: taps.size() samples of history, then the block.
    for (auto& odd : oddLine)
        odd.assign (down.taps.size() + (size_t) std::max (1, maxInput), 0.0f);
    buffer.setSize (channels, 2 * std::max (1, maxInput));
    reset();
}

void HalfBandOversampler::Stage::reset() noexcept
{
    up.reset();
    down.reset();
    for (auto& odd : oddLine)
        std::fill (odd.begin(), odd.end(), 0.0f);
    buffer.clear();
}

template <typename V>
[[gnu::always_inline]] inline void HalfBandOversampler::Stage::processUp (const float* const* in, int channels, int numSamples) noexcept
{
    float* x = up.blockStart();
    for (int i = 0; i < numSamples; ++i)
    {
        // Zero-stuffing halves the level, so the input is doubled to keep unity gain. A missing
        // right channel puts zeros in its lane.
        x[2 * i] = 2.0f * in[0][i];
        x[2 * i + 1] = channels > 1 ? 2.0f * in[1][i] : 0.0f;
    }

    // The odd outputs are the centre tap alone, n samples back.
    const int back = (int) up.taps.size() - 1;
    // For i < back the index goes negative, into the history kept before the block.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            out[2 * i + 1] = x[2 * (i - back) + ch] * up.centre;
    }

    // Fills the even outputs 0, 2, 4 ... so the buffer then holds 2 x numSamples samples per
    // channel.
    up.convolve<V> (numSamples, buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr, 2);
}

template <typename V>
[[gnu::always_inline]] inline void HalfBandOversampler::Stage::processDown (float* const* out, int channels, int numSamples) noexcept
{
    // Reads the 2 x numSamples high-rate samples the caller processed in place. The even ones go
    // through the folded taps; the odd ones go through a plain delay times the centre.
    const float* in[2] = { buffer.getReadPointer (0), channels > 1 ? buffer.getReadPointer (1) : nullptr };
    float* x = down.blockStart();
    for (int i = 0; i < numSamples; ++i)
    {
        x[2 * i] = in[0][2 * i];
        x[2 * i + 1] = channels > 1 ? in[1][2 * i] : 0.0f;
    }

    down.convolve<V> (numSamples, out[0], channels > 1 ? out[1] : nullptr, 1);

    // The odd phase meets the centre tap after the even taps' sum, as in JUCE.
    const int history = (int) down.taps.size();
    const float centre = down.centre;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* odd = oddLine[ch].data();
        // Each odd sample is appended after taps.size() samples of history, so y[i] takes the one
        // taps.size() samples back. With 2 taps, the odd input of frame 5 is added to output 7.
        for (int i = 0; i < numSamples; ++i)
            odd[history + i] = in[ch][2 * i + 1];
        float* y = out[ch];
        for (int i = 0; i < numSamples; ++i)
            y[i] += odd[i] * centre;
        // Moves the last history odd samples to the front for the next block.
        std::memmove (odd, odd + numSamples, sizeof (float) * (size_t) history);
    }
}

void HalfBandOversampler::prepare (int newNumChannels, int newFactor, int maxBlockSize)
{
    // At most two channels are filtered; asking for 3 still yields 2.
    numChannels = juce::jlimit (1, 2, newNumChannels);
    const int maxBlock = std::max (1, maxBlockSize);

    stages.clear();
    // Stage 0 always exists; a factor of 4 or more adds exactly one more, so the rate is 2x or 4x.
    // The second stage's input is the first stage's output, hence 2 x maxBlock.
    stages.push_back (std::make_unique<Stage>());
    stages[0]->prepare (0.05f, -90.0f, 0.06f, -75.0f, numChannels, maxBlock);
    if (newFactor >= 4)
    {
        stages.push_back (std::make_unique<Stage>());
        stages[1]->prepare (0.10f, -80.0f, 0.12f, -65.0f, numChannels, 2 * maxBlock);
    }

    // The latency and its compensation follow JUCE's arithmetic to the float.
    float uncompensated = 0.0f;
    // order is the rate factor at each stage's output, so each stage's delay, half its up and down
    // orders at its own rate, is scaled to the input rate.
    int order = 1;
    for (const auto& stage : stages)
    {
        order *= 2;
        uncompensated += static_cast<float> (stage->up.order + stage->down.order) * 0.5f / static_cast<float> (order);
    }
    // Rounds the total latency up to whole samples. Uncompensated 10.3 gives 0.7 and a latency of
    // 11; 10.6 gives 0.4, raised to 1.4, and a latency of 12. A whole number gives 1, which
    // becomes 0, so no delay runs.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.prepare (fractionalDelay, maxBlock);
    reset();
}

void HalfBandOversampler::FractionalDelay::prepare (float delayInSamples, int maxBlock)
{
    // As DelayLine::setDelay does it: a fraction under 0.618 borrows a whole sample, where the
    // all-pass behaves better.
    const float delaySamples = juce::jlimit (0.0f, 8.0f, delayInSamples);
    // 1.4 gives whole 1 and fraction 0.4, then whole 0, fraction 1.4 and alpha (1 - 1.4) / 2.4 ≈
    // -0.167. 0.7 keeps whole 0, with alpha 0.3 / 1.7 ≈ 0.176.
    whole = static_cast<int> (std::floor (delaySamples));
    fraction = delaySamples - static_cast<float> (whole);
    if (fraction < 0.618f && whole >= 1)
    {
        fraction++;
        whole--;
    }
    alpha = (1 - fraction) / (1 + fraction);
    for (auto& channel : line)
        channel.assign ((size_t) (whole + 1 + maxBlock), 0.0f);
    reset();
}

void HalfBandOversampler::FractionalDelay::reset() noexcept
{
    for (auto& channel : line)
        std::fill (channel.begin(), channel.end(), 0.0f);
    // last carries each channel's previous output across blocks: the all-pass's feedback state.
    last[0] = last[1] = 0.0f;
}

void HalfBandOversampler::FractionalDelay::process (float* const* io, int channels, int numSamples) noexcept
{
    // y[n] = x[n - whole - 1] + alpha (x[n - whole] - y[n - 1]), as DelayLine's Thiran step.
    const int history = whole + 1;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = line[ch].data();
        float* y = io[ch];
        // The block goes after whole + 1 past inputs, so for output i, x[i + 1] is input n - whole
        // and x[i] is input n - whole - 1.
        std::memcpy (x + history, y, sizeof (float) * (size_t) numSamples);
        float v = last[ch];
        // A fraction of zero reduces the step to a plain delay of whole samples.
        if (fraction == 0.0f)
            for (int i = 0; i < numSamples; ++i)
                y[i] = v = x[i + 1];
        else
            for (int i = 0; i < numSamples; ++i)
                y[i] = v = x[i] + alpha * (x[i + 1] - v);
        last[ch] = v;
        // Keeps the last whole + 1 inputs for the next block.
        std::memmove (x, x + numSamples, sizeof (float) * (size_t) history);
    }
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
    delay.reset();
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int channels = std::min (numChannels, (int) input.getNumChannels());
    int n = (int) input.getNumSamples();
    const float* in[2] = { input.getChannelPointer (0), channels > 1 ? input.getChannelPointer (1) : nullptr };
    // Runs the up path built on Lanes or the one built on EightLanes.
    ORLISK_SIMD_DISPATCH (upStagesBaseline (in, channels, n), upStagesAvx2 (in, channels, n));
    // The block points into the last stage's buffer and spans n << stages.size() samples: 1024 for
    // 256 input samples at 4x. The caller processes it in place, and processSamplesDown then reads
    // that buffer back.
    return juce::dsp::AudioBlock<float> (stages.back()->buffer)
        .getSubsetChannelBlock (0, (size_t) channels)
        .getSubBlock (0, (size_t) (n << stages.size()));
}

template <typename V>
[[gnu::always_inline]] inline void HalfBandOversampler::upStages (const float* const* in, int channels,
                                                                  int numSamples) noexcept
{
    int n = numSamples;
    stages[0]->processUp<V> (in, channels, n);
    for (size_t s = 1; s < stages.size(); ++s)
    {
        // Each later stage reads the previous stage's buffer, with twice the sample count.
        const float* lower[2] = { stages[s - 1]->buffer.getReadPointer (0),
                                  channels > 1 ? stages[s - 1]->buffer.getReadPointer (1) : nullptr };
        n *= 2;
        stages[s]->processUp<V> (lower, channels, n);
    }
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = std::min (numChannels, (int) output.getNumChannels());
    const int n = (int) output.getNumSamples();
    float* out[2] = { output.getChannelPointer (0), channels > 1 ? output.getChannelPointer (1) : nullptr };
    ORLISK_SIMD_DISPATCH (downStagesBaseline (out, channels, n), downStagesAvx2 (out, channels, n));

    // Runs only when prepare asked for compensation, so the reported latency is whole.
    if (fractionalDelay > 0.0f)
        delay.process (out, channels, n);
}

template <typename V>
[[gnu::always_inline]] inline void HalfBandOversampler::downStages (float* const* out, int channels,
                                                                    int numSamples) noexcept
{
    // Runs from the top stage down. Stage s reads its own buffer and writes its half-rate result
    // into stage s - 1's buffer: for a 256-sample output, stage 1 writes 512 samples, which stage
    // 0 then reads as its high-rate input.
    for (size_t s = stages.size() - 1; s > 0; --s)
    {
        float* lower[2] = { stages[s - 1]->buffer.getWritePointer (0),
                            channels > 1 ? stages[s - 1]->buffer.getWritePointer (1) : nullptr };
        stages[s]->processDown<V> (lower, channels, numSamples << s); // samples at stage s's lower rate
    }
    stages[0]->processDown<V> (out, channels, numSamples);
}

[[gnu::flatten]] void HalfBandOversampler::upStagesBaseline (const float* const* in, int channels,
                                                             int numSamples) noexcept
{
    upStages<Lanes> (in, channels, numSamples);
}

[[gnu::flatten]] void HalfBandOversampler::downStagesBaseline (float* const* out, int channels, int numSamples) noexcept
{
    downStages<Lanes> (out, channels, numSamples);
}

#if ORLISK_SIMD_AVX2
// The eight-float path is compiled only under the AVX2 target attribute, with every call inside it
// inlined.
[[gnu::flatten, ORLISK_AVX2_TARGET]] void HalfBandOversampler::upStagesAvx2 (const float* const* in, int channels,
                                                                             int numSamples) noexcept
{
    upStages<EightLanes> (in, channels, numSamples);
}

[[gnu::flatten, ORLISK_AVX2_TARGET]] void HalfBandOversampler::downStagesAvx2 (float* const* out, int channels,
                                                                               int numSamples) noexcept
{
    downStages<EightLanes> (out, channels, numSamples);
}
#endif

} // namespace orlisk::dsp
