// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in as LV2 and LADSPA hosts see it: a row of ports that must say what the parameter
// table says, reach the processor as a VST3 host's values do, and never fail a host that leaves
// ports unconnected or runs blocks it never announced.
#include "core/FactoryPresets.h"
#include "hosts/PortBridge.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace orlisk;
using namespace orlisk::ports;

namespace
{
std::string text (std::string_view s) { return std::string (s.data(), s.size()); }
} // namespace

struct Layout
{
    Flavour flavour;
    Channels channels;
};

class PortTables : public testing::TestWithParam<Layout>
{
protected:
    const PortTable& table() const { return portTable (GetParam().flavour, GetParam().channels); }
};

TEST_P (PortTables, describeEveryParameterAsTheTableDoes)
{
    const auto& ports = table();
    // The mono plug-in has one audio port a side, and no right-side nor correlation meters.
    ASSERT_EQ (ports.size(), ports.channels == Channels::mono ? maxPorts - 5 : maxPorts);
    EXPECT_EQ (ports[ports.latency].role, Role::latency);
    EXPECT_EQ (ports[ports.oversampling].role, Role::oversampling);
    EXPECT_EQ (ports[ports.of (Meter::truePeak)].symbol, "true_peak");

    std::set<std::string> symbols;
    for (const auto& p : ports)
    {
        EXPECT_TRUE (symbols.insert (p.symbol).second) << "symbol used twice: " << p.symbol;
        EXPECT_FALSE (p.comment.empty()) << p.symbol; // hosts show it beside the control
    }

    for (const auto& info : parameterTable)
    {
        SCOPED_TRACE (text (info.id));
        const auto& port = ports[ports.of (info.param)];
        EXPECT_EQ (port.parameter, indexOf (info.param));
        const bool hostEnable = info.param == Param::bypass && GetParam().flavour == Flavour::lv2;
        EXPECT_EQ (port.role, hostEnable ? Role::enabled : Role::parameter);
        EXPECT_EQ (port.symbol, hostEnable ? "enabled" : text (info.id));
        EXPECT_EQ (port.minimum, info.minValue);
        EXPECT_EQ (port.maximum, info.maxValue);
        // Hosts start every port on its default: the sound of a new instance, factory program 0.
        const float program0 = factoryPresets[0].value (info.param);
        EXPECT_EQ (port.defaultValue, hostEnable ? 1.0f - program0 : program0);
        EXPECT_EQ (port.toggled, info.kind == ParamKind::toggle);
        EXPECT_EQ (port.integer, info.kind != ParamKind::floating);
        EXPECT_EQ (port.unit, text (info.label));
        if (! hostEnable)
            EXPECT_EQ (port.comment, text (info.description));
        ASSERT_EQ ((int) port.scalePoints.size(), info.kind == ParamKind::choice ? info.numItems : 0);
        for (size_t i = 0; i < port.scalePoints.size(); ++i)
        {
            EXPECT_EQ (port.scalePoints[i].label, text (info.items[i]));
            EXPECT_EQ (port.scalePoints[i].value, (float) i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, PortTables,
                          testing::Values (Layout { Flavour::lv2, Channels::stereo }, Layout { Flavour::ladspa, Channels::stereo },
                                           Layout { Flavour::lv2, Channels::mono }, Layout { Flavour::ladspa, Channels::mono }),
                          [] (const auto& layout) {
                              return std::string (layout.param.flavour == Flavour::lv2 ? "LV2" : "LADSPA")
                                     + (layout.param.channels == Channels::mono ? "Mono" : "Stereo");
                          });

// Hosts keep settings of the stereo plug-ins by port index (Ardour's sessions and automation):
// its ports stay where the first build put them.
TEST (PortTableOrder, theStereoPortsKeepTheirIndices)
{
    const std::pair<const char*, uint32_t> kept[] {
        { "in_l", 0 },       { "in_r", 1 },         { "out_l", 2 },      { "out_r", 3 },
        { "latency", 4 },    { "oversampling", 5 }, { "meter_in_l", 6 }, { "meter_correlation", 13 },
        { "true_peak", 18 }, { "inputGain", 19 },   { "ceiling", 46 },   { "autoLevelTarget", 48 },
    };
    for (const auto flavour : { Flavour::lv2, Flavour::ladspa })
    {
        const auto& ports = portTable (flavour, Channels::stereo);
        for (const auto& [symbol, index] : kept)
            EXPECT_EQ (ports[index].symbol, symbol);
        EXPECT_EQ (ports[47].symbol, flavour == Flavour::lv2 ? "enabled" : "bypass");
    }
}

// Hosts that take values for control ports in order (SoX, ecasound) take every input of the mono
// plug-in before any output, in the order of the stereo plug-in's inputs.
TEST (PortTableOrder, theMonoPluginsInputsComeFirst)
{
    for (const auto flavour : { Flavour::lv2, Flavour::ladspa })
    {
        std::vector<std::string> monoInputs, stereoInputs;
        bool outputSeen = false;
        for (const auto& p : portTable (flavour, Channels::mono))
            if (! p.isAudio())
            {
                EXPECT_FALSE (outputSeen && ! p.isOutput()) << p.symbol << " comes after an output";
                outputSeen = outputSeen || p.isOutput();
                if (! p.isOutput())
                    monoInputs.push_back (p.symbol);
            }
        for (const auto& p : portTable (flavour, Channels::stereo))
            if (! p.isAudio() && ! p.isOutput())
                stereoInputs.push_back (p.symbol);
        EXPECT_EQ (monoInputs, stereoInputs);
    }
}

// A host owns the memory behind every port; this one connects what it is told to.
struct Host
{
    explicit Host (Flavour flavour, int blockLength = 512, Channels channels = Channels::stereo)
        : bridge (flavour, 48000.0, blockLength, channels), ports (bridge.getPorts())
    {
        for (uint32_t i = 0; i < ports.size(); ++i)
            controls[i] = ports[i].defaultValue;
    }

    void connectControls()
    {
        for (uint32_t i = 0; i < ports.size(); ++i)
            if (! ports[i].isAudio())
                bridge.connect (i, &controls[i]);
    }

    // The mono plug-in has only the left side.
    void connectAudio (int length)
    {
        for (auto* b : { &inL, &inR, &outL, &outR })
            b->assign ((size_t) length, 0.0f);
        bridge.connect (ports.audioIn[0], inL.data());
        bridge.connect (ports.audioIn[1], inR.data());
        bridge.connect (ports.audioOut[0], outL.data());
        bridge.connect (ports.audioOut[1], outR.data());
    }

    // The parameter's value once the message thread has told its listeners of the ports taken.
    float plain (Param p)
    {
        bridge.deliverParameterChanges();
        return bridge.getProcessor().apvts.getRawParameterValue (idOf (p))->load();
    }
    float& control (Param p) { return controls[ports.of (p)]; }
    float& control (Meter m) { return controls[ports.of (m)]; }

    PortBridge bridge;
    const PortTable& ports;
    std::array<float, maxPorts> controls {};
    std::vector<float> inL, inR, outL, outR;
};

TEST (PortBridge, aPortValueReachesTheProcessorAsAVst3HostsValueDoes)
{
    Host host (Flavour::ladspa);
    host.connectControls();
    host.connectAudio (64);
    HalvernOrliskAudioProcessor reference;

    std::mt19937 rng (7);
    for (int round = 0; round < 4; ++round)
    {
        for (const auto& info : parameterTable)
        {
            std::uniform_real_distribution<float> anywhere (info.minValue - 1.0f, info.maxValue + 1.0f);
            const float value = anywhere (rng);
            host.control (info.param) = value;
            // The VST3 host's way: the normalised value of the plain value, limited to the range.
            auto* parameter = reference.apvts.getParameter (idOf (info.param));
            const float plainValue = info.kind == ParamKind::floating ? juce::jlimit (info.minValue, info.maxValue, value)
                                     : info.kind == ParamKind::toggle ? (value >= 0.5f ? 1.0f : 0.0f)
                                                                      : juce::jlimit (info.minValue, info.maxValue, std::round (value));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }
        host.bridge.run (64);
        for (const auto& info : parameterTable)
            EXPECT_EQ (host.plain (info.param), reference.apvts.getRawParameterValue (idOf (info.param))->load())
                << text (info.id) << " in round " << round;
    }
}

TEST (PortBridge, aParameterSetElsewhereKeepsItsValueUntilItsPortChanges)
{
    Host host (Flavour::lv2);
    host.connectControls();
    host.connectAudio (64);
    host.bridge.run (64);
    EXPECT_FLOAT_EQ (host.plain (Param::inputGain), factoryPresets[0].value (Param::inputGain));

    // A program chosen in the editor: the host's ports still hold the old values.
    host.bridge.getProcessor().setCurrentProgram (4);
    host.bridge.run (64);
    EXPECT_FLOAT_EQ (host.plain (Param::inputGain), factoryPresets[4].value (Param::inputGain));
    EXPECT_FLOAT_EQ (host.bridge.currentValue (host.ports.of (Param::inputGain)), factoryPresets[4].value (Param::inputGain));

    host.control (Param::inputGain) = -3.0f;
    host.bridge.run (64);
    EXPECT_FLOAT_EQ (host.plain (Param::inputGain), -3.0f);
    EXPECT_FLOAT_EQ (host.plain (Param::ceiling), factoryPresets[4].value (Param::ceiling));
}

TEST (PortBridge, theHostsEnableSwitchIsTheBypass)
{
    Host host (Flavour::lv2);
    host.connectControls();
    host.connectAudio (64);
    const auto enabled = host.ports.of (Param::bypass);
    host.controls[enabled] = 0.0f;
    host.bridge.run (64);
    EXPECT_EQ (host.plain (Param::bypass), 1.0f);
    EXPECT_EQ (host.bridge.currentValue (enabled), 0.0f);
    host.controls[enabled] = 1.0f;
    host.bridge.run (64);
    EXPECT_EQ (host.plain (Param::bypass), 0.0f);
}

TEST (PortBridge, theLoudnessPortsCarryThePluginsMeter)
{
    Host host (Flavour::lv2);
    host.connectControls();
    host.connectAudio (512);
    host.bridge.activate();
    const auto voice = test::voiceLike (5, 48000.0, 48000 * 5, 0.3f);
    for (size_t at = 0; at + 512 <= voice.size(); at += 512)
    {
        std::copy_n (voice.data() + at, 512, host.inL.data());
        std::copy_n (voice.data() + at, 512, host.inR.data());
        host.bridge.run (512);
    }
    const auto meter = host.bridge.getProcessor().getLoudnessReadout();
    EXPECT_GT (meter.integrated, -40.0f);
    EXPECT_EQ (host.control (Meter::loudnessMomentary), meter.momentary);
    EXPECT_EQ (host.control (Meter::loudnessShortTerm), meter.shortTerm);
    EXPECT_EQ (host.control (Meter::loudnessIntegrated), meter.integrated);
    EXPECT_EQ (host.control (Meter::loudnessRange), std::max (0.0f, meter.range));
    EXPECT_EQ (host.control (Meter::truePeak), meter.truePeak);
}

// Unconnected ports are not used; audio-less runs, a mono host (right side unconnected) and blocks
// far longer than announced all process without touching memory the host never gave.
TEST (PortBridge, runsWithAnyPortsConnectedAndAnyBlockLength)
{
    struct Case
    {
        const char* name;
        bool controls, left, right;
        int announced, run;
    };
    const Case cases[] {
        { "nothing connected", false, false, false, 512, 256 },
        { "audio only", false, true, true, 512, 256 },
        { "mono", true, true, false, 512, 256 },
        { "longer than announced", true, true, true, 64, 5000 },
        { "nothing announced", true, true, true, 0, 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host (Flavour::lv2, c.announced);
        std::vector<float> in = test::voiceLike (3, 48000.0, c.run, 0.3f), outL ((size_t) c.run), outR ((size_t) c.run, 7.0f);
        if (c.controls)
            host.connectControls();
        if (c.left)
        {
            host.bridge.connect (host.ports.audioIn[0], in.data());
            host.bridge.connect (host.ports.audioOut[0], outL.data());
        }
        if (c.right)
        {
            host.bridge.connect (host.ports.audioIn[1], in.data());
            host.bridge.connect (host.ports.audioOut[1], outR.data());
        }
        host.bridge.activate();
        for (int i = 0; i < 3; ++i)
            host.bridge.run ((uint32_t) c.run);
        if (c.left)
            EXPECT_GT (test::rms (outL.data(), c.run), 1.0e-3);
        if (! c.right)
            EXPECT_EQ (outR[0], 7.0f); // never written
        if (c.controls)
            EXPECT_GT (host.controls[host.ports.latency], 96.0f);
    }
}

TEST (PortBridge, runAllocatesNothingEvenWhenPortsChange)
{
    Host host (Flavour::lv2, 256);
    host.connectControls();
    host.connectAudio (1000);
    host.bridge.activate();
    host.bridge.run (1000);
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        host.control (Param::ceiling) = -1.0f - 0.1f * (float) i;
        host.control (Param::roomMode) = (float) (i % 3);
        host.bridge.run (1000);
    }
    EXPECT_EQ (counter.count(), 0);
}

// The oversampling factor cannot change while audio runs: the port is taken when the host
// activates the plug-in, and a state's factor stands until the port itself changes.
TEST (PortBridge, latencyIsKnownBeforeTheFirstRun)
{
    Host host (Flavour::lv2);
    float latency = -1.0f;
    host.bridge.connect (host.ports.latency, &latency);
    EXPECT_GT (latency, 96.0f);
    const float twoTimes = latency;
    host.controls[host.ports.oversampling] = 4.0f;
    host.bridge.connect (host.ports.oversampling, &host.controls[host.ports.oversampling]);
    host.bridge.activate();
    EXPECT_EQ (host.bridge.getProcessor().getOversamplingFactor(), 4);
    EXPECT_EQ (latency, (float) host.bridge.getProcessor().getLatencySamples());
    EXPECT_GT (latency, twoTimes); // four-times oversampling's filters are longer
}

TEST (PortBridge, oversamplingPortIsTakenOnActivation)
{
    Host host (Flavour::lv2);
    host.connectControls();
    host.connectAudio (64);
    host.controls[host.ports.oversampling] = 4.0f;
    host.bridge.run (64);
    EXPECT_EQ (host.bridge.getProcessor().getOversamplingFactor(), 2);
    host.bridge.activate();
    EXPECT_EQ (host.bridge.getProcessor().getOversamplingFactor(), 4);

    host.bridge.getProcessor().setOversamplingQuality (0);
    host.bridge.activate();
    EXPECT_EQ (host.bridge.getProcessor().getOversamplingFactor(), 2);
    EXPECT_EQ (host.bridge.currentValue (host.ports.oversampling), 2.0f);
}

TEST (PortBridge, stateRoundTripsByteForByte)
{
    Host host (Flavour::lv2);
    host.connectControls();
    host.connectAudio (64);
    host.control (Param::room) = 42.5f;
    host.controls[host.ports.oversampling] = 4.0f;
    host.bridge.activate();
    host.bridge.run (64);
    const auto saved = host.bridge.saveState();

    Host other (Flavour::lv2);
    other.bridge.restoreState (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (other.plain (Param::room), 42.5f);
    EXPECT_EQ (other.bridge.getProcessor().getOversamplingFactor(), 4);
    EXPECT_EQ (other.bridge.saveState(), saved);
}
