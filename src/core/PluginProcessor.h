#pragma once

#include "core/Parameters.h"
#include "dsp/CoreVoiceDSP.h"
#include "dsp/DensityDSP.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OutputStage.h"
#include "dsp/VoiceGateDSP.h"
#include "dsp/WidthSpaceDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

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

    // The seven factory programs; selecting one sets all 29 parameters. Message thread.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // Every parameter, the program index and the oversampling quality (the bytes of a preset file
    // too). A restore migrates older states and ignores anything that is not a state. Never on the
    // audio thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread: 0 for two-times, 1 for four-times oversampling. Re-prepares the whole chain
    // (with processing suspended) when the quality changes on a prepared processor.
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

    // Read-only views for tests and tools.
    int getOversamplingFactor() const noexcept { return oversampler != nullptr ? (int) oversampler->getOversamplingFactor() : 0; }
    const orlisk::OutputStage& getOutputStage() const noexcept { return outputStage; }

private:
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

    std::unique_ptr<orlisk::dsp::HalfBandOversampler> oversampler;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> dryDelayBuffer;
    int dryDelayWritePos = 0;

    int currentProgram = 0;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvernOrliskAudioProcessor)
};
