// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortBridge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orlisk::ports
{

PortBridge::PortBridge (Flavour flavour, double rate, int maxBlockLength)
    : ports (portTable (flavour)),
      processor (std::make_unique<HalvernOrliskAudioProcessor>()),
      sampleRate (rate),
      blockLength (std::clamp (maxBlockLength > 0 ? maxBlockLength : 1024, 16, 8192))
{
    if (! HalvernOrliskAudioProcessor::supportsSampleRate (rate))
        throw std::domain_error ("ORLISK does not run at this sample rate");
    for (const auto& info : parameterTable)
        parameters[(size_t) indexOf (info.param)] =
            dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (idOf (info.param)));
    for (uint32_t i = 0; i < numPorts; ++i)
        lastTaken[i] = i >= firstParameterPort ? legalValue (i, ports[i].defaultValue) : ports[i].defaultValue;

    scratch.setSize (2, blockLength);
    processor->setPlayConfigDetails (2, 2, sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
}

PortBridge::~PortBridge() { processor->releaseResources(); }

void PortBridge::connect (uint32_t port, float* data) noexcept
{
    if (port >= numPorts)
        return;
    connections[port] = data;
    // Some hosts read the latency before the first run, to line the output up: it is known already.
    if (port == latencyPort && data != nullptr)
        *data = (float) processor->getLatencySamples();
}

void PortBridge::activate()
{
    processor->deliverParameterChanges();
    if (const float* quality = connections[oversamplingPort]; quality != nullptr && std::isfinite (*quality)
                                                                && *quality != lastTaken[oversamplingPort])
    {
        lastTaken[oversamplingPort] = *quality;
        processor->setOversamplingQuality (qualityForOversamplingPort (*quality));
    }
    processor->prepareToPlay (sampleRate, blockLength);
    if (float* latency = connections[latencyPort]; latency != nullptr)
        *latency = (float) processor->getLatencySamples();
    settleOnNextRun = true;
}

float PortBridge::legalValue (uint32_t port, float portValue) const noexcept
{
    const auto& p = ports[port];
    return parameters[(size_t) p.parameter]->getNormalisableRange().snapToLegalValue (plainValueFor (p, portValue));
}

void PortBridge::takeControlInputs() noexcept
{
    for (uint32_t i = firstParameterPort; i < numPorts; ++i)
    {
        const float* value = connections[i];
        if (value == nullptr || ! std::isfinite (*value))
            continue;
        // Compared as the value the parameter would take, so that a host's rounding of the same
        // value (through its own normalised form) is no change.
        const float plain = legalValue (i, *value);
        if (plain == lastTaken[i])
            continue;
        lastTaken[i] = plain;
        // Lock-free: the chain takes it now, the parameter's listeners hear of it on the message thread.
        processor->setParameterOnAudioThread ((Param) ports[i].parameter, plain);
    }
}

void PortBridge::run (uint32_t numSamples) noexcept
{
    takeControlInputs();
    // What the host set before the first run after activation holds from the first sample: every
    // ramp starts at it, as a render's settings do, instead of gliding there from the last values.
    if (settleOnNextRun)
    {
        settleOnNextRun = false;
        processor->reset();
    }

    const float* inL = connections[audioInLeft];
    const float* inR = connections[audioInRight] != nullptr ? connections[audioInRight] : inL;
    float* outL = connections[audioOutLeft];
    float* outR = connections[audioOutRight];

    for (uint32_t start = 0; start < numSamples;)
    {
        const int n = (int) std::min<uint32_t> ((uint32_t) blockLength, numSamples - start);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* in = ch == 0 ? inL : inR;
            if (in != nullptr)
                scratch.copyFrom (ch, 0, in + start, n);
            else
                scratch.clear (ch, 0, n);
        }
        juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), 2, n);
        processor->processBlock (view, noMidi);
        if (outL != nullptr)
            std::copy_n (scratch.getReadPointer (0), n, outL + start);
        if (outR != nullptr)
            std::copy_n (scratch.getReadPointer (1), n, outR + start);
        start += (uint32_t) n;
    }

    writeOutputs();
}

void PortBridge::writeOutputs() noexcept
{
    auto write = [this] (uint32_t port, float value) {
        if (float* out = connections[port]; out != nullptr)
            *out = value;
    };
    auto& p = *processor;
    write (latencyPort, (float) p.getLatencySamples());
    const auto meters = p.getMeters();
    write (portOf (Meter::inputPeakLeft), meters.inputLeftPeakDb);
    write (portOf (Meter::inputPeakRight), meters.inputRightPeakDb);
    write (portOf (Meter::outputPeakLeft), meters.outputLeftPeakDb);
    write (portOf (Meter::outputPeakRight), meters.outputRightPeakDb);
    write (portOf (Meter::levelerReduction), std::abs (meters.levelerReductionDb));
    write (portOf (Meter::gateReduction), std::abs (meters.gateReductionDb));
    write (portOf (Meter::glueReduction), std::abs (meters.glueReductionDb));
    write (portOf (Meter::correlation), meters.outputCorrelation);
    const auto loudness = p.getLoudnessReadout();
    write (portOf (Meter::loudnessMomentary), loudness.momentary);
    write (portOf (Meter::loudnessShortTerm), loudness.shortTerm);
    write (portOf (Meter::loudnessIntegrated), loudness.integrated);
    write (portOf (Meter::truePeak), loudness.truePeak);
    // The range port starts at 0 LU, which also stands for no range yet.
    write (portOf (Meter::loudnessRange), std::max (0.0f, loudness.range));
}

juce::MemoryBlock PortBridge::saveState()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}

bool PortBridge::restoreState (const void* data, int size) { return processor->restoreState (data, size); }

float PortBridge::currentValue (uint32_t port) const noexcept
{
    if (port == oversamplingPort)
        return oversamplingPortValue (processor->getOversamplingQuality());
    if (port < firstParameterPort || port >= numPorts)
        return 0.0f;
    const auto& p = ports[port];
    const auto* parameter = parameters[(size_t) p.parameter];
    return portValueFor (p, parameter->convertFrom0to1 (parameter->getValue()));
}

} // namespace orlisk::ports
