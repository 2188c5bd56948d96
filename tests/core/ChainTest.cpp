// SPDX-License-Identifier: GPL-3.0-or-later
// The whole chain as a user hears it: real-time safe, click-free and bounded.

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orlisk::test;
using orlisk::Param;

namespace
{
constexpr double rate = 48000.0;

using Settings = std::vector<std::pair<const char*, float>>;

// A setting with every section working: the kind of chain a broadcast voice runs through.
const Settings busy { { "inputGain", 2.6f },  { "lowCutMode", 1 },   { "compress", 51.6f },  { "makeup", 0.6f },
                      { "gate", 20 },         { "deEsser", 30 },     { "presence", 45 },     { "eqMode", 1 },
                      { "broadcastFit", 43.6f }, { "spread", 28 },   { "microShift", 1 },    { "microShiftMode", 2 },
                      { "widthTilt", 3.2f },  { "spaceEnabled", 1 }, { "room", 61.2f },      { "roomMode", 0 },
                      { "roomTilt", -8.5f },  { "color", 65 },       { "colorType", 1 },     { "glue", 47.4f },
                      { "outputGain", 0 },    { "softClip", 1 },     { "ceiling", -0.3f },   { "autoLevel", 1 } };

// Every factory program, and one hand-made setting with every section off.
struct Start
{
    juce::String name;
    // Selected with setCurrentProgram first. The pairs in extra are then applied on top of that
    // program.
    int program;
    Settings extra;
};

// One start for each program the processor reports, under the name a host would show. The all-off
// setting selects program 0 and then switches its sections off.
std::vector<Start> startsToTry()
{
    std::vector<Start> starts;
    // Used only to ask for the number of programs and their names.
    HalvernOrliskAudioProcessor probe;
    for (int p = 0; p < probe.getNumPrograms(); ++p)
        starts.push_back ({ probe.getProgramName (p), p, {} });
    starts.push_back ({ "everything off", 0, { { "compressEnabled", 0 }, { "eqEnabled", 0 }, { "densityEnabled", 0 },
                                              { "lowCutMode", 0 }, { "microShift", 0 }, { "spaceEnabled", 0 } } });
    return starts;
}

// Sets the pairs in order, so if an id appears twice the later value wins.
void apply (HalvernOrliskAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
}

// Toggled between 0 and 1 by comparing the current value with 0.5. bypass is among them, so some
// blocks run right after bypass was flipped.
const char* const switches[] = { "compressEnabled", "eqEnabled", "microShift", "spaceEnabled",
                                 "densityEnabled", "autoLevel", "softClip", "bypass" };
// items is the number of choices, and stepping wraps from items - 1 back to 0. For example,
// colorType goes 8 -> 0.
const struct
{
    const char* id;
    int items;
} choices[] = { { "lowCutMode", 3 }, { "eqMode", 3 }, { "broadcastFitProfile", 2 },
                { "microShiftMode", 3 }, { "roomMode", 3 }, { "colorType", 9 } };

// Returns the raw, unnormalised value, so a choice reads as its index (for example 2.0) and not as
// a 0..1 fraction.
float current (HalvernOrliskAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (Chain, processBlockNeverAllocates)
{
    {
        // The counter itself must see the allocations the chain could make.
        ScopedAllocationCounter counter;
        // A buffer's storage, its growth to 4096 samples and a new reference-counted coefficient
        // set each allocate. Counting at least 3 shows the counter sees the heap allocations
        // processBlock could make.
        juce::AudioBuffer<float> resized (2, 64);
        resized.setSize (2, 4096);
        auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf (rate, 450.0, 0.7, 2.0f);
        ASSERT_GE (counter.count(), 3);
    }

    // Every start is crossed with both oversampling qualities and with mono and stereo layouts,
    // each on a new processor.
    for (const auto& start : startsToTry())
        for (const int quality : { 0, 1 })
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << start.name << ", quality " << quality << ", " << channels << " channels");
                HalvernOrliskAudioProcessor processor;
                // Inputs match outputs, so the buffer below has exactly one channel per bus
                // channel.
                ASSERT_TRUE (setLayout (processor, channels, channels));
                processor.setCurrentProgram (start.program);
                apply (processor, start.extra);
                processor.setOversamplingQuality (quality);
                processor.prepareToPlay (rate, 512);

                // One 512-sample stretch, copied afresh into each block so processed output is
                // never fed back in as input.
                const auto signal = voiceLike (1, rate, 512, 0.7f);
                juce::AudioBuffer<float> buffer (channels, 512);
                juce::MidiBuffer midi;
                long allocations = 0;
                // 200 blocks step through the 8 switches and 6 choices in turn: 25 flips per
                // switch and about 33 steps per choice.
                for (int b = 0; b < 200; ++b)
                {
                    // Flip a switch or step a choice between blocks, as automation would.
                    const auto& flip = switches[b % std::size (switches)];
                    // Parameter changes happen before the counter is created, so only allocations
                    // inside processBlock are counted.
                    setParameter (processor, flip, current (processor, flip) >= 0.5f ? 0.0f : 1.0f);
                    const auto& step = choices[b % std::size (choices)];
                    setParameter (processor, step.id, (float) (((int) current (processor, step.id) + 1) % step.items));

                    // Every seventh block (b = 3, 10, ..., 199) is 1 + b samples long, from 4 up
                    // to 200. The min keeps every view within the 512 samples prepared.
                    const int n = b % 7 == 3 ? 1 + b : 512; // odd sizes too
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.copyFrom (ch, 0, signal.data(), 512);
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, std::min (n, 512));
                    ScopedAllocationCounter counter;
                    processor.processBlock (view, midi);
                    allocations += counter.count();
                }
                EXPECT_EQ (allocations, 0);
            }
}

// A click shows as a sample-to-sample step larger than any the signal itself makes, in the
// steady state before or after the change. The test signal is a low, steady tone.
TEST (Chain, switchesAndChoicesNeverClick)
{
    const int n = 48000, changeAt = 24000;
    const auto tone = sine (110.0, rate, n, 0.25f);

    auto largestStepIn = [] (const juce::AudioBuffer<float>& b, int from, int to) {
        float worst = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            worst = std::max (worst, largestStep (b.getReadPointer (ch, from), to - from));
        return worst;
    };

    // Each render builds a new processor from the given setting with id at before, and sets it
    // before prepareToPlay. It processes the first half, sets after, then processes the rest, all
    // in 480-sample blocks (10 ms at 48 kHz).
    auto render = [&] (const Settings& start, const char* id, float before, float after) {
        HalvernOrliskAudioProcessor processor;
        apply (processor, start);
        setParameter (processor, id, before);
        processor.prepareToPlay (rate, 480);
        auto buffer = stereo (tone, tone);
        // head and tail alias one buffer, so the returned buffer holds both halves of the output.
        juce::AudioBuffer<float> head (buffer.getArrayOfWritePointers(), 2, 0, changeAt);
        juce::AudioBuffer<float> tail (buffer.getArrayOfWritePointers(), 2, changeAt, n - changeAt);
        processInBlocks (processor, head, { 480 });
        setParameter (processor, id, after);
        processInBlocks (processor, tail, { 480 });
        return buffer;
    };

    // Switches are tried in both directions. Each choice steps from every index to the next,
    // wrapping the last to 0. That makes 16 switch changes and 23 choice changes, colorType alone
    // giving 9.
    std::vector<std::tuple<const char*, float, float>> changes;
    for (const char* id : switches)
        changes.emplace_back (id, 0.0f, 1.0f), changes.emplace_back (id, 1.0f, 0.0f);
    for (const auto& c : choices)
        for (int from = 0; from < c.items; ++from)
            changes.emplace_back (c.id, (float) from, (float) ((from + 1) % c.items));

    for (const auto& [id, before, after] : changes)
    {
        SCOPED_TRACE (testing::Message() << id << " " << before << " -> " << after);
        // The switched run is measured against the same setting held steady at before and at
        // after, over the same window.
        const auto switched = render (busy, id, before, after);
        const auto steadyBefore = render (busy, id, before, before);
        const auto steadyAfter = render (busy, id, after, after);
        const int window = 9600; // 200 ms after the change
        // The allowance is the worse of the two steady runs over the 9600 samples from changeAt.
        // The switched run is read from one sample earlier, so the step from the last sample
        // before the change into the first after it counts.
        const float own = std::max (largestStepIn (steadyBefore, changeAt, changeAt + window),
                                    largestStepIn (steadyAfter, changeAt, changeAt + window));
        // Half as much again as the signal's own steps: a room switched on or changed starts its
        // delayed taps from silence while its level fades in, which adds a step of about
        // -50 dBFS on this tone; a real click (a gain jump, a reset filter) is many times larger.
        EXPECT_LE (largestStepIn (switched, changeAt - 1, changeAt + window), 1.5f * own);
    }
}

TEST (Chain, outputStaysFiniteAndUnderTheCeilingAtEveryExtreme)
{
    // The first two entries push every parameter to its bottom or top at once. Each parameter then
    // also gets two entries of its own, with the rest left as a new processor has them.
    std::vector<std::pair<juce::String, Settings>> extremes { { "all minimum", {} }, { "all maximum", {} } };
    for (const auto& info : orlisk::parameterTable)
    {
        const juce::String id (info.id.data(), info.id.size());
        // A choice's top is its last index, numItems - 1, and other kinds use maxValue. For
        // example, colorType with 9 items goes to 8.
        const float lo = info.minValue, hi = info.kind == orlisk::ParamKind::choice ? (float) (info.numItems - 1) : info.maxValue;
        if (info.param == Param::bypass)
            continue; // bypassed, the output is the input, not the chain
        extremes[0].second.emplace_back (info.id.data(), lo);
        extremes[1].second.emplace_back (info.id.data(), hi);
        extremes.push_back ({ id + " minimum", { { info.id.data(), lo } } });
        extremes.push_back ({ id + " maximum", { { info.id.data(), hi } } });
    }

    // 128000 samples of full-scale noise, run as 1000 blocks of 128. The silent run checks that
    // the chain produces nothing out of range on its own.
    const auto loud = noise (11, 128 * 1000, 1.0f);
    const std::vector<float> silence (loud.size(), 0.0f);
    for (const auto& [name, settings] : extremes)
        for (const auto* signal : { &loud, &silence })
        {
            SCOPED_TRACE (testing::Message() << name << (signal == &loud ? " on noise" : " on silence"));
            HalvernOrliskAudioProcessor processor;
            apply (processor, settings);
            processor.prepareToPlay (rate, 128);
            auto buffer = stereo (*signal, *signal);
            processInBlocks (processor, buffer, { 128 });
            // Read back from the processor, so the limit is the ceiling each setting actually
            // left. In the all-minimum run that is the table's lowest ceiling.
            const float ceiling = juce::Decibels::decibelsToGain (current (processor, "ceiling"));
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* x = buffer.getReadPointer (ch);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (x[i]) && std::abs (x[i]) <= ceiling) << "sample " << i << " = " << x[i];
            }
        }
}
