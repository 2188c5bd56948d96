// SPDX-License-Identifier: GPL-3.0-or-later
// The mono LV2 and LADSPA plug-ins: the voice through both sides of the chain, folded to one
// channel, sounding as orlisk-render does with the same mono file and settings.
#include "hosts/PortBridge.h"
#include "support/Signals.h"
#include "tools/RenderToolFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orlisk;
using namespace orlisk::ports;

namespace
{
struct Setting
{
    const char* id;
    float value;
};

// A mono host of the bridge, set as `orlisk-render --preset P --set ...` sets its processor, with its
// ports holding the same values, and run in blocks of `block` samples.
std::vector<float> runMono (Flavour flavour, const std::vector<float>& voice, int program,
                            std::initializer_list<Setting> settings, int block, int& latency)
{
    PortBridge bridge (flavour, 48000.0, block, Channels::mono);
    const auto& ports = bridge.getPorts();
    auto& processor = bridge.getProcessor();
    processor.setCurrentProgram (program);
    for (const auto& s : settings)
        if (auto* parameter = processor.apvts.getParameter (s.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (s.value));

    std::array<float, maxPorts> controls{};
    for (uint32_t i = 0; i < ports.size(); ++i)
        if (!ports[i].isAudio())
        {
            controls[i] = ports[i].isOutput() ? 0.0f : bridge.currentValue (i);
            bridge.connect (i, &controls[i]);
        }
    bridge.activate();
    latency = (int)controls[ports.latency];

    std::vector<float> in (voice), out;
    in.resize (voice.size() + (size_t)latency, 0.0f);
    out.resize (in.size());
    for (size_t at = 0; at < in.size(); at += (size_t)block)
    {
        const auto n = (uint32_t)std::min<size_t> ((size_t)block, in.size() - at);
        bridge.connect (ports.audioIn[0], in.data() + at);
        bridge.connect (ports.audioOut[0], out.data() + at);
        bridge.run (n);
    }
    return out;
}
} // namespace

class MonoPlugin : public test::RenderTool
{
};

TEST_F (MonoPlugin, soundsAsOrliskRenderDoesWithAMonoFile)
{
    struct Case
    {
        const char* what;
        int program;
        std::initializer_list<Setting> settings;
    };
    // Program 0 and 6 widen the voice (MicroShift, Space), which the fold must take as the render does.
    const Case cases[]{
        {"program 0", 0, {}},
        {"program 6, a lower ceiling and more spread", 6, {{"ceiling", -6.0f}, {"spread", 80.0f}}},
        {"program 2 with auto level", 2, {{"autoLevel", 1.0f}, {"outputGain", 3.0f}}},
    };
    const int length = 48000 * 3;
    const auto voice = test::voiceLike (31, 48000.0, length, 0.4f);
    juce::AudioBuffer<float> file (1, length);
    file.copyFrom (0, 0, voice.data(), length);
    const auto input = writeWav ("voice.wav", file, 48000.0, 32);

    for (const auto& c : cases)
    {
        juce::StringArray args{input.getFullPathName(),  "-o",     path ("render.wav"), "--preset",
                               juce::String (c.program), "--quiet"};
        for (const auto& s : c.settings)
            args.addArray ({"--set", juce::String (s.id) + "=" + juce::String (s.value)});
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto rendered = read (dir.getChildFile ("render.wav"));
        ASSERT_EQ (rendered.getNumChannels(), 1);
        ASSERT_EQ (rendered.getNumSamples(), length);

        for (const auto flavour : {Flavour::lv2, Flavour::ladspa})
        {
            SCOPED_TRACE (std::string (c.what) + (flavour == Flavour::lv2 ? ", LV2" : ", LADSPA"));
            int latency = 0;
            const auto out = runMono (flavour, voice, c.program, c.settings, 512, latency);
            ASSERT_GT (latency, 0);
            float worst = 0.0f;
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (out[(size_t)(i + latency)] - rendered.getSample (0, i)));
            EXPECT_LT (worst, 1.0e-6f);
            EXPECT_GT (test::rms (out.data() + latency, length), 0.01);
        }
    }
}

// The mono plug-in's output is the mean of what the stereo plug-in gives for the same voice on both
// sides, and its output meter reads what leaves.
TEST (MonoPluginFold, isTheMeanOfTheStereoPluginsSides)
{
    const int length = 48000;
    const auto voice = test::voiceLike (32, 48000.0, length, 0.4f);
    PortBridge stereo (Flavour::lv2, 48000.0, 512, Channels::stereo), mono (Flavour::lv2, 48000.0, 512, Channels::mono);
    std::vector<float> left ((size_t)length), right ((size_t)length), folded ((size_t)length);
    float monoPeak = 0.0f, leftPeak = 0.0f;
    stereo.connect (stereo.getPorts().audioIn[0], const_cast<float*> (voice.data()));
    stereo.connect (stereo.getPorts().audioIn[1], const_cast<float*> (voice.data()));
    stereo.connect (stereo.getPorts().audioOut[0], left.data());
    stereo.connect (stereo.getPorts().audioOut[1], right.data());
    stereo.connect (stereo.getPorts().of (Meter::outputPeakLeft), &leftPeak);
    mono.connect (mono.getPorts().audioIn[0], const_cast<float*> (voice.data()));
    mono.connect (mono.getPorts().audioOut[0], folded.data());
    mono.connect (mono.getPorts().of (Meter::outputPeak), &monoPeak);
    stereo.run ((uint32_t)length);
    mono.run ((uint32_t)length);

    // Program 0 widens the voice: the sides differ, and the fold is their mean.
    int differing = 0;
    float worst = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < (size_t)length; ++i)
    {
        differing += left[i] != right[i] ? 1 : 0;
        worst = std::max (worst, std::abs (folded[i] - (left[i] + right[i]) * 0.5f));
        peak = std::max (peak, std::abs (folded[i]));
    }
    EXPECT_GT (differing, length / 2);
    EXPECT_EQ (worst, 0.0f);
    EXPECT_FLOAT_EQ (monoPeak, 20.0f * std::log10 (peak));
    EXPECT_GT (leftPeak, -100.0f);
}
