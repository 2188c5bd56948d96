// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PluginProcessor.h"
#include "hosts/PortLayout.h"

#include <array>
#include <memory>

namespace orlisk::ports
{

// One plug-in instance behind a row of ports (see PortLayout.h), for the LV2 and LADSPA wrappers.
// The mono plug-in feeds its one channel to both sides of the chain and folds the output to one
// (MonoFold.h), so it sounds as orlisk-render does with a mono file. Every port is optional: one the host never connects is not used. A parameter takes a port's value
// only when that value changes, so the editor, a restored state or a program can set parameters
// between a host's port changes without the port's stale value overriding them.
// JUCE must be initialised (a message manager) before one is made.
class PortBridge
{
public:
    // Not on the audio thread. The block length is the most a host announced; longer runs are
    // processed in pieces of it. Throws std::domain_error for a rate the processor does not support.
    PortBridge (Flavour flavour, double sampleRate, int maxBlockLength, Channels channels = Channels::stereo);
    ~PortBridge();

    // Audio thread, or any thread while the instance does not run.
    void connect (uint32_t port, float* data) noexcept;

    // Not on the audio thread: takes a changed oversampling port, then clears the chain as a
    // prepare does.
    void activate();

    // Audio thread only: takes changed control inputs, processes, writes the outputs. Neither
    // allocates, frees, locks nor waits: a changed control reaches the chain at once and the
    // parameter's listeners later, on the message thread (deliverParameterChanges).
    void run (uint32_t numSamples) noexcept;

    // Any thread but the audio thread: the processor's whole state, as a preset file holds it. A
    // restore of bytes that are not a state changes nothing and says so.
    juce::MemoryBlock saveState();
    bool restoreState (const void* data, int size);

    // The message thread: the parameters' listeners (the UI) hear of the controls taken since.
    void deliverParameterChanges() { processor->deliverParameterChanges(); }

    // The value the port would carry for what the processor holds now (parameters and the
    // oversampling quality), for a UI that keeps the host's port values in step.
    float currentValue (uint32_t port) const noexcept;

    HalvernOrliskAudioProcessor& getProcessor() noexcept { return *processor; }
    const PortTable& getPorts() const noexcept { return ports; }

private:
    float legalValue (uint32_t port, float portValue) const noexcept;
    void takeControlInputs() noexcept;
    void writeOutputs() noexcept;
    float* connection (uint32_t port) const noexcept { return port < ports.size() ? connections[port] : nullptr; }
    // Mono: the two sides of the first n samples of scratch folded into its first channel, and measured.
    void foldOutput (int n, HalvernOrliskAudioProcessor::StereoMeasure& measure) noexcept;

    const PortTable& ports;
    std::unique_ptr<HalvernOrliskAudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    std::array<float*, maxPorts> connections {};
    // What each control input held when last taken (for parameters, as the parameter's plain value):
    // at first the defaults a host starts its ports on.
    std::array<float, maxPorts> lastTaken {};
    float foldedPeakDb = -100.0f; // mono: the peak of what left in the last run
    double sampleRate;
    int blockLength;
    // Set by activate (and at first): the next run clears the chain once its controls are taken.
    bool settleOnNextRun = true;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
};

} // namespace orlisk::ports
