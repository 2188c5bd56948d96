// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ChainSettings.h"
#include "core/LoadedPresetRecord.h"
#include "core/Parameters.h"
#include "core/ProcessingHandshake.h"
#include "core/StateCodec.h"
#include "dsp/CoreVoiceDSP.h"
#include "dsp/DehumDSP.h"
#include "dsp/DenoiseSection.h"
#include "dsp/DensityDSP.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/LiveLoudness.h"
#include "dsp/OutputStage.h"
#include "dsp/VoiceGateDSP.h"
#include "dsp/WidthSpaceDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// The plug-in instance a host creates: owns the parameters, the voice chain, the oversampler,
// the latency-aligned dry path and the values published for the editor.
class HalvernOrliskAudioProcessor : public juce::AudioProcessor,
                                    private juce::AudioProcessorParameter::Listener,
                                    private juce::AsyncUpdater
{
public:
    HalvernOrliskAudioProcessor();
    ~HalvernOrliskAudioProcessor() override;

    // The host rates the chain is designed for; prepareToPlay at any other leaves the processor
    // unprepared (audio passes untouched, no latency), and the port builds refuse to instantiate.
    static constexpr double lowestSampleRate = 8000.0, highestSampleRate = 384000.0;
    static bool supportsSampleRate (double sampleRate) noexcept;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Clears every tail (filters, lines, envelopes, ramps) at the start of the next block. Any thread;
    // allocates nothing and never waits. The loudness meter's take is not a tail: it stays.
    void reset() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio thread only. A host that runs in double gets the same chain: the block goes through it
    // in float, in pieces of the prepared size.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    // Audio thread: a parameter set where nothing may lock or allocate (a host's control port). The
    // chain takes the value from the next block on; the parameter, its listeners (the editor) and
    // the host hear of it in deliverParameterChanges. A change made afterwards on another thread
    // (the editor, a program) supersedes it.
    void setParameterOnAudioThread (orlisk::Param param, float plainValue) noexcept;
    // Not on the audio thread: sets every parameter still waiting from setParameterOnAudioThread,
    // telling listeners and the host. Every entry that reads or replaces the parameters does this
    // first, so they see the values in the order they were set.
    void deliverParameterChanges();

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // The seven factory programs; selecting one sets every parameter. Any thread but the audio thread.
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
    // The same restore, saying whether the bytes were a state; when not, nothing changed.
    bool restoreState (const void* data, int sizeInBytes);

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

    // 0 for two-times, 1 for four-times oversampling. Re-prepares the whole chain (the audio thread
    // kept out meanwhile) when the quality changes on a prepared processor. Never on the audio thread.
    void setOversamplingQuality (int quality);
    int getOversamplingQuality() const noexcept { return oversamplingQuality.load(); }

    // The peaks of channels 0 and 1 of a block, linear, and the sums their correlation comes from;
    // the pieces of one host block add up to what the whole block would give.
    struct StereoMeasure
    {
        float leftPeak = 0.0f;
        float rightPeak = 0.0f;
        double leftSquares = 0.0, rightSquares = 0.0, products = 0.0;

        void add (const juce::AudioBuffer<float>& buffer, bool withCorrelation) noexcept;
        float leftDb() const noexcept;
        float rightDb() const noexcept;
        // 1 for silence or one channel.
        float correlation() const noexcept;
    };

    // What the meters show, as of the last block. Any thread.
    struct MeterReadings
    {
        float levelerReductionDb = 0.0f;
        float gateReductionDb = 0.0f;
        float glueReductionDb = 0.0f;
        float inputLeftPeakDb = -100.0f;
        float inputRightPeakDb = -100.0f;
        float outputLeftPeakDb = -100.0f;
        float outputRightPeakDb = -100.0f;
        float outputCorrelation = 1.0f;
    };
    MeterReadings getMeters() const noexcept;

    juce::AudioProcessorValueTreeState apvts;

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

    // The latency the chain runs with as of the last block (Denoise adds its own while it is on):
    // what a port build reports from the audio thread. Any thread. The host's figure,
    // getLatencySamples(), follows it on the message thread when `denoise` crosses 0.
    int getChainLatencySamples() const noexcept { return chainLatency.load (std::memory_order_relaxed); }
    // What the editor draws of Denoise and what De-Hum's Auto found (0 none yet, 50, 60). Any thread.
    const orlisk::DenoiseDSP::Readout& getDenoiseReadout() const noexcept { return denoise.stage.readout(); }
    int getDetectedHumHz() const noexcept { return dehum.detectedHz.load (std::memory_order_relaxed); }

    // Read-only views for tests and tools.
    int getOversamplingFactor() const noexcept { return oversampler != nullptr ? (int) oversampler->getOversamplingFactor() : 0; }
    const orlisk::OutputStage& getOutputStage() const noexcept { return outputStage; }

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    // Message thread: tells the host the latency the `denoise` value asks for, when it changed.
    void handleAsyncUpdate() override;
    int latencyWanted (bool denoiseOn) const noexcept;
    // The parameters as the chain takes them: the tree's values, with those set on the audio thread
    // and not delivered yet in their place. Any thread; lock-free.
    orlisk::ParameterSnapshot chainSnapshot() const noexcept;

    // What one host block measured, over all its pieces. Audio thread only.
    struct BlockMeters
    {
        StereoMeasure input, output;
        float levelerReductionDb = 0.0f, gateReductionDb = 0.0f, glueReductionDb = 0.0f;
        bool passedThrough = false; // a piece went by unprocessed (not prepared): no reduction
        bool measured = false;      // a piece went through the chain
    };

    // One host block inside the handshake: a pending reset, the transport, then the chain in pieces
    // of at most the prepared size. Audio thread only.
    void processHostBlock (juce::AudioBuffer<float>& buffer) noexcept;
    // The chain of one block of at most the prepared size. Audio thread only.
    void processPreparedBlock (juce::AudioBuffer<float>& buffer, BlockMeters& meters);
    void publishMeters (const BlockMeters& meters) noexcept;
    // Every stage and frame ramp takes this block's settings. Audio thread, or a prepare.
    void takeSettings (const orlisk::ChainSettings& settings) noexcept;
    void resetChain() noexcept;
    // Callers hold stateMutex.
    void prepareLocked (double sampleRate, int samplesPerBlock);
    void setOversamplingQualityLocked (int quality);
    // Sets every parameter the tree holds, as a restore does, telling the host of each. Callers
    // hold no lock of the processor's: a host may answer a change by calling back in.
    void applyParameterTree (juce::ValueTree tree);
    juce::String soundSignature();

    void delayDryCopy (int numChannels, int numSamples) noexcept;
    void applyBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    const orlisk::CachedParameters params;
    // Every parameter, in table order, and the JUCE index of each (listener calls name that).
    std::array<juce::RangedAudioParameter*, orlisk::numParameters> rangedParameters {};
    std::array<int, orlisk::numParameters> parameterIndexToTable {};
    // A value set on the audio thread and not delivered yet: the plain value set and the value the
    // tree will hold once it is, packed as two floats; noPendingValue when there is none.
    static constexpr std::uint64_t noPendingValue = ~std::uint64_t { 0 };
    std::array<std::atomic<std::uint64_t>, orlisk::numParameters> pendingValues;

    using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    GainSmoother inputGainSmoother { 1.0f };
    juce::SmoothedValue<float> bypassSmoother { 0.0f };

    orlisk::DehumDSP dehum;
    orlisk::DenoiseSection denoise;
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
    // A double host's block in float, the prepared size.
    juce::AudioBuffer<float> floatBuffer;
    // The dry line holds the chain's latency with Denoise in; it is read at the latency without it
    // and with it, mixed as the chain's output fades between them.
    juce::AudioBuffer<float> dryDelayBuffer;
    int dryDelayWritePos = 0;

    // Published for the editor and the ports: written by the audio thread, read by anyone.
    struct PublishedMeters
    {
        std::atomic<float> levelerReductionDb { 0.0f }, gateReductionDb { 0.0f }, glueReductionDb { 0.0f };
        std::atomic<float> inputLeftPeakDb { -100.0f }, inputRightPeakDb { -100.0f };
        std::atomic<float> outputLeftPeakDb { -100.0f }, outputRightPeakDb { -100.0f };
        std::atomic<float> outputCorrelation { 1.0f };
    } meters;

    std::atomic<int> oversamplingQuality { 0 };

    // Serialises what rebuilds the chain (prepare, quality) and guards the prepared figures. Never
    // taken on the audio thread, and never held while the host hears of a parameter.
    std::mutex stateMutex;
    orlisk::ProcessingHandshake handshake;
    // Raised by reset(); the next block clears the chain before it runs.
    std::atomic<bool> resetPending { false };

    std::atomic<int> currentProgram { 0 };
    orlisk::LoadedPresetRecord loadedPreset;
    void setLoadedPreset (const juce::String& name, bool changedBefore);
    // The chain's latency without Denoise and Denoise's own, as prepared (0 unprepared); the
    // chain's as of the last block.
    std::atomic<int> baseLatency { 0 }, denoiseLatency { 0 }, chainLatency { 0 };
    // What the host was last told (setLatencySamples), and the JUCE index of `denoise`.
    std::atomic<int> reportedLatency { 0 };
    int denoiseParameterIndex = -1;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvernOrliskAudioProcessor)
};
