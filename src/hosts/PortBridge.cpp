// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortBridge.h"

#include "core/MonoFold.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orlisk::ports
{

PortBridge::PortBridge (Flavour flavour, double rate, int maxBlockLength, Channels channels)
    : ports (portTable (flavour, channels)),
      processor (std::make_unique<HalvernOrliskAudioProcessor>()),
      sampleRate (rate),
      blockLength (std::clamp (maxBlockLength > 0 ? maxBlockLength : 1024, 16, 8192))
{
    if (! HalvernOrliskAudioProcessor::supportsSampleRate (rate))
        throw std::domain_error ("ORLISK does not run at this sample rate");
    for (const auto& info : parameterTable)
        parameters[(size_t) indexOf (info.param)] =
            dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (idOf (info.param)));
    for (uint32_t i = 0; i < ports.size(); ++i)
        lastTaken[i] = ports[i].parameter >= 0 ? legalValue (i, ports[i].defaultValue) : ports[i].defaultValue;

    scratch.setSize (2, blockLength);
    processor->setPlayConfigDetails (2, 2, sampleRate, blockLength);
    processor->prepareToPlay (sampleRate, blockLength);
}

PortBridge::~PortBridge() { processor->releaseResources(); }

void PortBridge::connect (uint32_t port, float* data) noexcept
{
    if (port >= ports.size())
        return;
    connections[port] = data;
    // Some hosts read the latency before the first run, to line the output up: it is known already.
    if (port == ports.latency && data != nullptr)
        *data = (float) processor->getChainLatencySamples();
}

void PortBridge::activate()
{
    processor->deliverParameterChanges();
    if (const float* quality = connection (ports.oversampling);
        quality != nullptr && std::isfinite (*quality) && *quality != lastTaken[ports.oversampling])
    {
        lastTaken[ports.oversampling] = *quality;
        processor->setOversamplingQuality (qualityForOversamplingPort (*quality));
    }
    processor->prepareToPlay (sampleRate, blockLength);
    if (float* latency = connection (ports.latency); latency != nullptr)
        *latency = (float) processor->getChainLatencySamples();
    settleOnNextRun = true;
}

float PortBridge::legalValue (uint32_t port, float portValue) const noexcept
{
    const auto& p = ports[port];
    return parameters[(size_t) p.parameter]->getNormalisableRange().snapToLegalValue (plainValueFor (p, portValue));
}

void PortBridge::takeControlInputs() noexcept
{
    for (const uint32_t i : ports.parameters)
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

    // The mono plug-in has no right side: its one channel feeds both.
    const float* inL = connection (ports.audioIn[0]);
    const float* inR = connection (ports.audioIn[1]) != nullptr ? connection (ports.audioIn[1]) : inL;
    float* outL = connection (ports.audioOut[0]);
    float* outR = connection (ports.audioOut[1]);
    const bool mono = ports.channels == Channels::mono;
    HalvernOrliskAudioProcessor::StereoMeasure folded;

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
        if (mono)
            foldOutput (n, folded);
        if (outL != nullptr)
            std::copy_n (scratch.getReadPointer (0), n, outL + start);
        if (outR != nullptr)
            std::copy_n (scratch.getReadPointer (1), n, outR + start);
        start += (uint32_t) n;
    }
    if (mono && numSamples > 0)
        foldedPeakDb = folded.leftDb();

    writeOutputs();
}

void PortBridge::foldOutput (int n, HalvernOrliskAudioProcessor::StereoMeasure& measure) noexcept
{
    foldToMono (scratch.getReadPointer (0), scratch.getReadPointer (1), scratch.getWritePointer (0), n);
    float* folded[] { scratch.getWritePointer (0) };
    measure.add (juce::AudioBuffer<float> (folded, 1, n), false);
}

void PortBridge::writeOutputs() noexcept
{
    auto write = [this] (uint32_t port, float value) {
        if (float* out = connection (port); out != nullptr)
            *out = value;
    };
    auto& p = *processor;
    write (ports.latency, (float) p.getChainLatencySamples());
    const auto meters = p.getMeters();
    write (ports.of (Meter::inputPeakLeft), meters.inputLeftPeakDb);
    write (ports.of (Meter::inputPeakRight), meters.inputRightPeakDb);
    write (ports.of (Meter::outputPeakLeft), meters.outputLeftPeakDb);
    write (ports.of (Meter::outputPeakRight), meters.outputRightPeakDb);
    // Mono: both sides of the input are the one channel; the output is what the fold let out.
    write (ports.of (Meter::inputPeak), meters.inputLeftPeakDb);
    write (ports.of (Meter::outputPeak), foldedPeakDb);
    write (ports.of (Meter::levelerReduction), std::abs (meters.levelerReductionDb));
    write (ports.of (Meter::gateReduction), std::abs (meters.gateReductionDb));
    write (ports.of (Meter::glueReduction), std::abs (meters.glueReductionDb));
    write (ports.of (Meter::correlation), meters.outputCorrelation);
    const auto loudness = p.getLoudnessReadout();
    write (ports.of (Meter::loudnessMomentary), loudness.momentary);
    write (ports.of (Meter::loudnessShortTerm), loudness.shortTerm);
    write (ports.of (Meter::loudnessIntegrated), loudness.integrated);
    write (ports.of (Meter::truePeak), loudness.truePeak);
    // The range port starts at 0 LU, which also stands for no range yet.
    write (ports.of (Meter::loudnessRange), std::max (0.0f, loudness.range));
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
    if (port == ports.oversampling)
        return oversamplingPortValue (processor->getOversamplingQuality());
    if (port >= ports.size() || ports[port].parameter < 0)
        return 0.0f;
    const auto& p = ports[port];
    const auto* parameter = parameters[(size_t) p.parameter];
    return portValueFor (p, parameter->convertFrom0to1 (parameter->getValue()));
}

} // namespace orlisk::ports
