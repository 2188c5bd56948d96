// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"
#include "core/StateCodec.h"
#include "dsp/CoreVoiceDSP.h"
#include "dsp/DensityDSP.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/LiveLoudness.h"
#include "dsp/OutputStage.h"
#include "dsp/VoiceGateDSP.h"
#include "dsp/WidthSpaceDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The plug-in instance a host creates: owns the parameters, the voice chain, the oversampler,
// the latency-aligned dry path and the values published for the editor.
class HalvernOrliskAudioProcessor : public juce::AudioProcessor
{
public:
    HalvernOrliskAudioProcessor();
    ~HalvernOrliskAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio thread only.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // The seven factory programs; selecting one sets all 30 parameters. Any thread but the audio thread.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // Every parameter, the program index and the oversampling quality (the bytes of a preset file
    // too). A restore migrates older states, ignores anything that is not a state, and leaves every
    // parameter at exactly the saved value, telling the host of each. Never on the audio thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The factory program or user preset last loaded (the name the preset menu shows) and whether
    // the sound has changed since; kept in the state so that a reopened project shows both.
    // setCurrentProgram and setStateInformation set it; the editor marks a user preset it loads or
    // saves. Any thread but the audio thread.
    void markPresetLoaded (const juce::String& name);
    // Names the loaded sound anew without taking it as the reference (its preset was deleted).
    void renameLoadedPreset (const juce::String& name);
    orlisk::state::LoadedPreset getLoadedPreset();
    // The state as a user preset named `name` holds it: that name, unchanged.
    juce::MemoryBlock getStateAsPreset (const juce::String& name);

    // The parameter tree alone, for the editor's A/B slots: a copy, and a swap that sets every
    // parameter as a restore does. Never on the audio thread.
    juce::ValueTree copyParameterState();
    void replaceParameterState (const juce::ValueTree& tree);

    // 0 for two-times, 1 for four-times oversampling. Re-prepares the whole chain (with processing
    // suspended) when the quality changes on a prepared processor. Never on the audio thread.
    void setOversamplingQuality (int quality);

    // The meter routine of the frame: peaks of channels 0 and 1 in dB (-100 floor) and, when
    // correlation is given, their correlation (1 for silence or a one-channel buffer).
    static void measureStereoPeaks (const juce::AudioBuffer<float>& buffer, std::atomic<float>& leftDb,
                                    std::atomic<float>& rightDb, std::atomic<float>* correlation = nullptr);

    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor: written by the audio thread with plain stores, read by its timer.
    std::atomic<float> levelerReductionDb { 0.0f };
    std::atomic<float> gateReductionDb { 0.0f };
    std::atomic<float> glueReductionDb { 0.0f };
    std::atomic<float> inputLeftPeakDb { -100.0f };
    std::atomic<float> inputRightPeakDb { -100.0f };
    std::atomic<float> outputLeftPeakDb { -100.0f };
    std::atomic<float> outputRightPeakDb { -100.0f };
    std::atomic<float> outputCorrelation { 1.0f };

    std::atomic<int> oversamplingQuality { 0 };

    // The loudness meter of the plug-in's output (momentary, short-term, integrated, range, the
    // highest true peak): the figures of the last 100 ms step, loudnessFloor where there is nothing
    // yet. Any thread; never waits on the audio thread.
    orlisk::LoudnessReadout getLoudnessReadout() const noexcept { return outputLoudness.read(); }
    // Starts a new take: clears the integrated loudness, range and true peak. Any thread; the
    // readout shows them cleared at once, the audio thread clears them at its next block.
    void resetLoudness() noexcept { outputLoudness.requestReset(); }
    // Whether a new take starts each time the host's transport starts from a stop (kept in the
    // host state). Any thread.
    void setLoudnessResetOnPlay (bool shouldReset) noexcept { loudnessResetOnPlay.store (shouldReset); }
    bool getLoudnessResetOnPlay() const noexcept { return loudnessResetOnPlay.load(); }

    // Read-only views for tests and tools.
    int getOversamplingFactor() const noexcept { return oversampler != nullptr ? (int) oversampler->getOversamplingFactor() : 0; }
    const orlisk::OutputStage& getOutputStage() const noexcept { return outputStage; }

private:
    // The chain of one block of at most the prepared size. Audio thread only.
    void processPreparedBlock (juce::AudioBuffer<float>& buffer);
    // Callers hold stateMutex.
    void prepareLocked (double sampleRate, int samplesPerBlock);
    void setOversamplingQualityLocked (int quality);
    void applyParameterTree (juce::ValueTree tree);

    void delayDryCopy (int numChannels, int numSamples) noexcept;
    void applyBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    const orlisk::CachedParameters params;

    using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    GainSmoother inputGainSmoother { 1.0f };
    juce::SmoothedValue<float> bypassSmoother { 0.0f };

    orlisk::CoreVoiceDSP coreVoice;
    orlisk::VoiceGateDSP voiceGate;
    orlisk::WidthSpaceDSP widthSpace;
    orlisk::DensityDSP density;
    orlisk::OutputStage outputStage;
    orlisk::LiveLoudness outputLoudness;
    std::atomic<bool> loudnessResetOnPlay { false };
    // Audio thread only: whether this block's audio counts towards the take, and whether the
    // transport played in the block before.
    bool loudnessCounts = true;
    bool transportWasPlaying = false;
    void followTransport() noexcept;

    std::unique_ptr<orlisk::dsp::HalfBandOversampler> oversampler;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> dryDelayBuffer;
    int dryDelayWritePos = 0;

    // One lock for everything that hosts, tools and the editor may call from threads of their own:
    // prepare, programs, state and quality. Never taken on the audio thread.
    std::mutex stateMutex;
    // The audio thread stays out of the chain while it is rebuilt without ever waiting: a prepare
    // raises `preparing` and waits until no block is `processing`; a block that sees `preparing`
    // comes out silent, as a suspended processor's does.
    std::atomic<bool> preparing { false };
    std::atomic<bool> processing { false };

    std::atomic<int> currentProgram { 0 };

    // What the preset menu names, and the signature of the sound when it was loaded. A state that
    // arrives already changed has no reference to return to, so it stays changed until a load.
    std::mutex loadedPresetLock;
    juce::String loadedPresetName;
    juce::String loadedPresetSignature;
    bool loadedPresetChangedBefore = false;
    void setLoadedPreset (const juce::String& name, bool changedBefore);
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvernOrliskAudioProcessor)
};
