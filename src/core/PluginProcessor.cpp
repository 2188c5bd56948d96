// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include "core/FactoryPresets.h"
#include "core/StateCodec.h"
#include "dsp/Decibels.h"
#include "editor/PluginEditor.h"

#include <array>
#include <cmath>
#include <cstring>

using orlisk::Param;

namespace
{
constexpr double frameRampSeconds = 0.03;

// Far above any real audio (160 dB over full scale), yet small enough that the input trim and the
// chain's squares and products stay finite: a larger sample is treated as the non-finite input it
// would become on the way.
constexpr float largestUsableSample = 1.0e8f;

constexpr int largestPreparedBlock = 65536;

float gainOf (float db) noexcept { return orlisk::dsp::exactGainFromDb (db); }
float switchTarget (bool on) noexcept { return on ? 1.0f : 0.0f; }
} // namespace

HalvernOrliskAudioProcessor::HalvernOrliskAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "HalvernOrliskState", orlisk::createParameterLayout()),
      params (apvts)
{
    parameterIndexToTable.fill (-1);
    for (const auto& info : orlisk::parameterTable)
    {
        const auto i = (size_t) orlisk::indexOf (info.param);
        rangedParameters[i] = apvts.getParameter (orlisk::idOf (info.param));
        jassert (rangedParameters[i] != nullptr);
        if (const int index = rangedParameters[i]->getParameterIndex(); juce::isPositiveAndBelow (index, orlisk::numParameters))
            parameterIndexToTable[(size_t) index] = (int) i;
        rangedParameters[i]->addListener (this);
    }
    denoiseParameterIndex = rangedParameters[(size_t) orlisk::indexOf (orlisk::Param::denoise)]->getParameterIndex();
    for (auto& pending : pendingValues)
        pending.store (noPendingValue, std::memory_order_relaxed);

    // A new instance starts on the first factory program, not on the layout's defaults.
    HalvernOrliskAudioProcessor::setCurrentProgram (0);
}

HalvernOrliskAudioProcessor::~HalvernOrliskAudioProcessor()
{
    for (auto* parameter : rangedParameters)
        parameter->removeListener (this);
    cancelPendingUpdate();
}

bool HalvernOrliskAudioProcessor::supportsSampleRate (double sampleRate) noexcept
{
    return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate; // false for NaN
}

namespace
{
template <typename To, typename From> To bitsAs (From from) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To to;
    std::memcpy (&to, &from, sizeof to);
    return to;
}

std::uint64_t packPending (float plain, float held) noexcept
{
    return ((std::uint64_t) bitsAs<std::uint32_t> (plain) << 32) | bitsAs<std::uint32_t> (held);
}
float pendingPlain (std::uint64_t bits) noexcept { return bitsAs<float> ((std::uint32_t) (bits >> 32)); }
float pendingHeld (std::uint64_t bits) noexcept { return bitsAs<float> ((std::uint32_t) bits); }
} // namespace

void HalvernOrliskAudioProcessor::setParameterOnAudioThread (Param param, float plainValue) noexcept
{
    const auto i = (size_t) orlisk::indexOf (param);
    const auto* parameter = rangedParameters[i];
    // The value the tree will hold once the parameter is set to this one and tells its listeners:
    // set, the parameter keeps its own legal value, which the tree reads back through its range.
    const float stored = parameter->convertFrom0to1 (parameter->convertTo0to1 (plainValue));
    const float held = parameter->convertFrom0to1 (parameter->convertTo0to1 (stored));
    pendingValues[i].store (packPending (plainValue, held), std::memory_order_release);
}

void HalvernOrliskAudioProcessor::deliverParameterChanges()
{
    for (size_t i = 0; i < pendingValues.size(); ++i)
    {
        auto bits = pendingValues[i].load (std::memory_order_acquire);
        if (bits == noPendingValue)
            continue;
        auto* parameter = rangedParameters[i];
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (pendingPlain (bits)));
        // A newer value set meanwhile stays waiting.
        pendingValues[i].compare_exchange_strong (bits, noPendingValue, std::memory_order_acq_rel);
    }
}

void HalvernOrliskAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Whatever sets a parameter after the audio thread did (the editor, a program, a restore, the
    // delivery itself) is the value from now on.
    if (juce::isPositiveAndBelow (parameterIndex, orlisk::numParameters))
        if (const int i = parameterIndexToTable[(size_t) parameterIndex]; i >= 0)
            pendingValues[(size_t) i].store (noPendingValue, std::memory_order_release);

    // Denoise's latency comes and goes with it: the host hears of it on the message thread, and
    // only when the figure changes (the audio thread posts nothing otherwise).
    if (parameterIndex == denoiseParameterIndex && latencyWanted (newValue > 0.0f) != reportedLatency.load())
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            handleAsyncUpdate();
        else
            triggerAsyncUpdate();
    }
}

orlisk::ParameterSnapshot HalvernOrliskAudioProcessor::chainSnapshot() const noexcept
{
    auto snapshot = params.snapshot();
    for (size_t i = 0; i < pendingValues.size(); ++i)
        if (const auto bits = pendingValues[i].load (std::memory_order_acquire); bits != noPendingValue)
            snapshot.raw[i] = pendingHeld (bits);
    return snapshot;
}

const juce::String HalvernOrliskAudioProcessor::getName() const { return "ORLISK"; }

void HalvernOrliskAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    prepareLocked (sampleRate, samplesPerBlock);
}

void HalvernOrliskAudioProcessor::prepareLocked (double sampleRate, int samplesPerBlock)
{
    // A block already running ends first; later ones come out silent until the chain is rebuilt.
    const orlisk::ProcessingHandshake::Rebuild rebuild (handshake);

    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    if (! supportsSampleRate (sampleRate))
    {
        // Refused: nothing is built, and every block passes untouched until a usable prepare.
        oversampler.reset();
        dryBuffer.setSize (0, 0);
        floatBuffer.setSize (0, 0);
        baseLatency.store (0);
        denoiseLatency.store (0);
        chainLatency.store (0);
        reportedLatency.store (0);
        setLatencySamples (0);
        return;
    }
    const int quality = oversamplingQuality.load();
    // Longer blocks run in pieces of this size, so a host's absurd promise costs no memory.
    const int maxBlock = std::clamp (samplesPerBlock, 1, largestPreparedBlock);
    const int channels = juce::jlimit (1, 2, getTotalNumOutputChannels());

    oversampler = std::make_unique<orlisk::dsp::HalfBandOversampler>();
    oversampler->prepare (channels, quality == 1 ? 4 : 2, maxBlock);

    const auto factor = (int) oversampler->getOversamplingFactor();
    const juce::dsp::ProcessSpec hostSpec { sampleRate, (juce::uint32) maxBlock, 2 };
    const juce::dsp::ProcessSpec oversampledSpec { sampleRate * factor, (juce::uint32) (maxBlock * factor), 2 };

    inputGainSmoother.reset (sampleRate, frameRampSeconds);
    bypassSmoother.reset (sampleRate, frameRampSeconds);
    takeSettings (orlisk::ChainSettings::from (chainSnapshot()));

    outputStage.prepare (oversampledSpec, factor);
    outputLoudness.prepare (sampleRate, channels, maxBlock);

    dryBuffer.setSize (2, maxBlock);
    floatBuffer.setSize (2, maxBlock);

    const int latency = juce::roundToInt (oversampler->getLatencyInSamples())
                        + orlisk::CoreVoiceDSP::lookaheadSamples (sampleRate);
    baseLatency.store (latency);
    denoiseLatency.store (orlisk::DenoiseDSP::latencySamples (sampleRate));
    dryDelayBuffer.setSize (2, latency + denoiseLatency.load() + 1);

    dehum.prepare (hostSpec);
    denoise.prepare (hostSpec);
    coreVoice.prepare (hostSpec);
    voiceGate.prepare (hostSpec);
    widthSpace.prepare (hostSpec);
    density.prepare (oversampledSpec);
    resetChain();
    resetPending.store (false);
    chainLatency.store (latency + denoise.latencySamples());
    reportedLatency.store (chainLatency.load());
    setLatencySamples (chainLatency.load());
}

int HalvernOrliskAudioProcessor::latencyWanted (bool denoiseOn) const noexcept
{
    const int base = baseLatency.load();
    return base == 0 ? 0 : base + (denoiseOn ? denoiseLatency.load() : 0);
}

void HalvernOrliskAudioProcessor::handleAsyncUpdate()
{
    // Under the lock a prepare (on whatever thread the host prepares) sets the latency under too.
    const std::lock_guard<std::mutex> lock (stateMutex);
    // The parameter's own value: listeners hear of a change before the tree's copy has it.
    const int wanted = latencyWanted (rangedParameters[(size_t) orlisk::indexOf (orlisk::Param::denoise)]->getValue() > 0.0f);
    reportedLatency.store (wanted);
    setLatencySamples (wanted);
}

void HalvernOrliskAudioProcessor::takeSettings (const orlisk::ChainSettings& settings) noexcept
{
    inputGainSmoother.setTargetValue (gainOf (settings.inputGainDb));
    bypassSmoother.setTargetValue (switchTarget (settings.bypass));
    dehum.settings = settings.dehum;
    denoise.stage.settings = settings.denoise;
    voiceGate.settings = settings.gate;
    coreVoice.settings = settings.voice;
    widthSpace.settings = settings.widthSpace;
    density.settings = settings.density;
    outputStage.settings = settings.output;
}

void HalvernOrliskAudioProcessor::resetChain() noexcept
{
    // The frame's ramps stand at their targets, every stage starts from silence with its settings.
    inputGainSmoother.setCurrentAndTargetValue (inputGainSmoother.getTargetValue());
    bypassSmoother.setCurrentAndTargetValue (bypassSmoother.getTargetValue());
    dryDelayBuffer.clear();
    dryDelayWritePos = 0;
    if (oversampler != nullptr)
        oversampler->reset();
    dehum.reset();
    denoise.reset();
    voiceGate.reset();
    coreVoice.reset();
    widthSpace.reset();
    density.reset();
    outputStage.reset();
}

void HalvernOrliskAudioProcessor::reset() { resetPending.store (true); }

void HalvernOrliskAudioProcessor::releaseResources() {}

bool HalvernOrliskAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

void HalvernOrliskAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! handshake.enterBlock())
    {
        buffer.clear();
        return;
    }
    processHostBlock (buffer);
    handshake.leaveBlock();
}

void HalvernOrliskAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! handshake.enterBlock())
    {
        buffer.clear();
        return;
    }
    // Unprepared (or at a refused rate): untouched, as in float.
    const int piece = floatBuffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), floatBuffer.getNumChannels());
    for (int start = 0; piece > 0 && start < buffer.getNumSamples(); start += piece)
    {
        const int n = std::min (piece, buffer.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const double* in = buffer.getReadPointer (ch, start);
            float* out = floatBuffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                out[i] = (float) in[i];
        }
        juce::AudioBuffer<float> view (floatBuffer.getArrayOfWritePointers(), channels, n);
        processHostBlock (view);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = floatBuffer.getReadPointer (ch);
            double* out = buffer.getWritePointer (ch, start);
            for (int i = 0; i < n; ++i)
                out[i] = (double) in[i];
        }
    }
    handshake.leaveBlock();
}

void HalvernOrliskAudioProcessor::processHostBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    if (resetPending.exchange (false))
    {
        takeSettings (orlisk::ChainSettings::from (chainSnapshot()));
        resetChain();
    }

    followTransport();

    // A block longer than the host announced goes through the chain in pieces of the prepared size,
    // so it sounds as the same audio in announced blocks would; the meters see the whole block.
    BlockMeters blockMeters;
    const int total = buffer.getNumSamples();
    const int piece = dryBuffer.getNumSamples();
    if (piece == 0 || total <= piece)
    {
        processPreparedBlock (buffer, blockMeters);
    }
    else
    {
        std::array<float*, 8> channels {};
        const int numChannels = std::min (buffer.getNumChannels(), (int) channels.size());
        for (int start = 0; start < total; start += piece)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channels[(size_t) ch] = buffer.getWritePointer (ch, start);
            juce::AudioBuffer<float> view (channels.data(), numChannels, std::min (piece, total - start));
            processPreparedBlock (view, blockMeters);
        }
    }
    publishMeters (blockMeters);
}

void HalvernOrliskAudioProcessor::processPreparedBlock (juce::AudioBuffer<float>& buffer, BlockMeters& blockMeters)
{
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();
    const int hostSamples = buffer.getNumSamples();

    for (int ch = totalIn; ch < std::min (totalOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, hostSamples);

    // A mono input is processed as identical left and right.
    if (totalIn == 1 && totalOut >= 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, hostSamples);

    const int numChannels = std::min (totalOut, buffer.getNumChannels());
    const int procChannels = std::min (2, numChannels);
    const int numSamples = hostSamples;

    if (numChannels == 0 || numSamples == 0)
        return;

    // Not prepared: pass through untouched.
    if (procChannels > dryBuffer.getNumChannels() || numSamples > dryBuffer.getNumSamples())
    {
        blockMeters.passedThrough = true;
        return;
    }

    const auto settings = orlisk::ChainSettings::from (chainSnapshot());

    // The dry copy keeps what the host gave; the processed channels lose any NaN or infinity here,
    // and any sample the input trim or the chain would make infinite, since one would otherwise
    // poison every filter and envelope until the next prepare.
    // The dry copy is taken after that, so a bypassed plug-in passes (and meters) what is left.
    double sumOfSquares = 0.0;
    for (int ch = 0; ch < procChannels; ++ch)
    {
        if (! buffer.hasBeenCleared())
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
            {
                if (! (std::abs (x[i]) <= largestUsableSample))
                    x[i] = 0.0f;
                sumOfSquares += (double) x[i] * (double) x[i];
            }
        }
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    }
    const auto rawInputRms = (float) std::sqrt (sumOfSquares / std::max (1, procChannels * numSamples));

    takeSettings (settings);

    // Input trim.
    if (inputGainSmoother.isSmoothing())
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = inputGainSmoother.getNextValue();
            left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
    }
    else if (const float g = inputGainSmoother.getTargetValue(); g != 1.0f)
    {
        for (int ch = 0; ch < procChannels; ++ch)
            buffer.applyGain (ch, 0, numSamples, g);
    }

    blockMeters.input.add (buffer, false);

    dehum.process (buffer, procChannels, numSamples);
    denoise.process (buffer, procChannels, numSamples);
    // After Denoise, whose latency the dry line follows.
    delayDryCopy (numChannels, numSamples);
    chainLatency.store (baseLatency.load (std::memory_order_relaxed) + denoise.latencySamples(),
                        std::memory_order_relaxed);

    voiceGate.process (buffer, procChannels, numSamples);
    coreVoice.process (buffer, procChannels, numSamples);
    widthSpace.process (buffer, procChannels, numSamples);

    juce::dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), (size_t) procChannels, (size_t) numSamples);
    {
        auto upBlock = oversampler->processSamplesUp (hostBlock);
        float* upChannels[2] = { upBlock.getChannelPointer (0), procChannels > 1 ? upBlock.getChannelPointer (1) : nullptr };
        const int upSamples = (int) upBlock.getNumSamples();
        juce::AudioBuffer<float> upBuffer (upChannels, procChannels, upSamples); // a view, no copy

        density.process (upBuffer, procChannels, upSamples);
        outputStage.process (upBuffer, procChannels, upSamples, rawInputRms);
    }
    oversampler->processSamplesDown (hostBlock);

    // The down-sampling filters can overshoot the oversampled ceiling: clip once more here, at the
    // ceiling this block was set to.
    const float ceiling = gainOf (settings.output.ceiling);
    for (int ch = 0; ch < procChannels; ++ch)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (ch), buffer.getReadPointer (ch), -ceiling, ceiling,
                                           numSamples);

    applyBypass (buffer, numChannels, numSamples);

    blockMeters.output.add (buffer, true);
    outputLoudness.process (buffer, procChannels, numSamples, loudnessCounts);

    blockMeters.measured = true;
    blockMeters.levelerReductionDb = settings.bypass ? 0.0f : coreVoice.reductionDb();
    blockMeters.gateReductionDb = settings.bypass ? 0.0f : voiceGate.reductionDb();
    blockMeters.glueReductionDb = settings.bypass ? 0.0f : density.meterDb();
}

void HalvernOrliskAudioProcessor::publishMeters (const BlockMeters& m) noexcept
{
    // An empty block changes nothing; audio that went by unprocessed shows no reduction.
    if (! m.measured && ! m.passedThrough)
        return;
    meters.levelerReductionDb.store (m.levelerReductionDb);
    meters.gateReductionDb.store (m.gateReductionDb);
    meters.glueReductionDb.store (m.glueReductionDb);
    if (! m.measured)
        return;
    meters.inputLeftPeakDb.store (m.input.leftDb());
    meters.inputRightPeakDb.store (m.input.rightDb());
    meters.outputLeftPeakDb.store (m.output.leftDb());
    meters.outputRightPeakDb.store (m.output.rightDb());
    meters.outputCorrelation.store (m.output.correlation());
}

HalvernOrliskAudioProcessor::MeterReadings HalvernOrliskAudioProcessor::getMeters() const noexcept
{
    MeterReadings r;
    r.levelerReductionDb = meters.levelerReductionDb.load (std::memory_order_relaxed);
    r.gateReductionDb = meters.gateReductionDb.load (std::memory_order_relaxed);
    r.glueReductionDb = meters.glueReductionDb.load (std::memory_order_relaxed);
    r.inputLeftPeakDb = meters.inputLeftPeakDb.load (std::memory_order_relaxed);
    r.inputRightPeakDb = meters.inputRightPeakDb.load (std::memory_order_relaxed);
    r.outputLeftPeakDb = meters.outputLeftPeakDb.load (std::memory_order_relaxed);
    r.outputRightPeakDb = meters.outputRightPeakDb.load (std::memory_order_relaxed);
    r.outputCorrelation = meters.outputCorrelation.load (std::memory_order_relaxed);
    return r;
}

void HalvernOrliskAudioProcessor::followTransport() noexcept
{
    // The take (integrated loudness, range, true peak) counts while the host plays and pauses while
    // it stands. Without a transport (no play head, or the Standalone's, which only counts samples)
    // it counts all the time.
    bool playing = true;
    if (wrapperType != wrapperType_Standalone)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                playing = position->getIsPlaying();

    if (playing && ! transportWasPlaying && loudnessResetOnPlay.load (std::memory_order_relaxed))
        outputLoudness.reset();
    transportWasPlaying = playing;
    loudnessCounts = playing;
}

void HalvernOrliskAudioProcessor::delayDryCopy (int numChannels, int numSamples) noexcept
{
    // A line of latency + 1 samples, read one ahead of the write position, delays by exactly the
    // latency with Denoise in; read Denoise's latency later, by exactly the latency without it.
    const int length = dryDelayBuffer.getNumSamples();
    const int denoiseDelay = denoise.stageLatencySamples();
    const bool fading = denoise.fadedThisBlock();
    const int tap = denoise.mixAt (0) >= 1.0f ? 0 : denoiseDelay; // the one tap read while not fading
    int writePos = dryDelayWritePos;
    for (int ch = 0; ch < std::min (2, numChannels); ++ch)
    {
        auto* line = dryDelayBuffer.getWritePointer (ch);
        auto* dry = dryBuffer.getWritePointer (ch);
        writePos = dryDelayWritePos;
        int readPos = (writePos + 1 + tap) % length;
        for (int i = 0; i < numSamples; ++i)
        {
            line[writePos] = dry[i];
            if (++writePos == length)
                writePos = 0;
            if (! fading)
            {
                dry[i] = line[readPos];
                if (++readPos == length)
                    readPos = 0;
                continue;
            }
            const float in = line[writePos];
            int later = writePos + denoiseDelay;
            if (later >= length)
                later -= length;
            const float out = line[later];
            const float m = denoise.mixAt (i);
            dry[i] = m <= 0.0f ? out : (m >= 1.0f ? in : out + (in - out) * m);
        }
    }
    dryDelayWritePos = writePos;
}

void HalvernOrliskAudioProcessor::applyBypass (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const int channels = std::min (2, numChannels);

    if (! bypassSmoother.isSmoothing())
    {
        // Fully processed: nothing to mix. Fully bypassed: exactly the delayed input.
        if (bypassSmoother.getTargetValue() >= 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto* dryLeft = dryBuffer.getReadPointer (0);
    const auto* dryRight = dryBuffer.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        // At the end of the ramp the output is exactly the dry input, as in the settled state.
        const float m = bypassSmoother.getNextValue();
        left[i] = m >= 1.0f ? dryLeft[i] : left[i] + (dryLeft[i] - left[i]) * m;
        if (right != nullptr)
            right[i] = m >= 1.0f ? dryRight[i] : right[i] + (dryRight[i] - right[i]) * m;
    }
}

void HalvernOrliskAudioProcessor::StereoMeasure::add (const juce::AudioBuffer<float>& buffer, bool withCorrelation) noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels == 0 || buffer.hasBeenCleared())
        return;

    const float left = buffer.getMagnitude (0, 0, n);
    leftPeak = std::max (leftPeak, left);
    rightPeak = std::max (rightPeak, channels > 1 ? buffer.getMagnitude (1, 0, n) : left);

    if (! withCorrelation)
        return;

    const auto* l = buffer.getReadPointer (0);
    const auto* r = channels > 1 ? buffer.getReadPointer (1) : l;
    double ll = 0.0, rr = 0.0, lr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        ll += (double) l[i] * l[i];
        rr += (double) r[i] * r[i];
        lr += (double) l[i] * r[i];
    }
    leftSquares += ll;
    rightSquares += rr;
    products += lr;
}

float HalvernOrliskAudioProcessor::StereoMeasure::leftDb() const noexcept { return orlisk::dsp::dbFromGain (leftPeak); }
float HalvernOrliskAudioProcessor::StereoMeasure::rightDb() const noexcept { return orlisk::dsp::dbFromGain (rightPeak); }

float HalvernOrliskAudioProcessor::StereoMeasure::correlation() const noexcept
{
    const double norm = std::sqrt (leftSquares * rightSquares);
    if (! (norm > 1.0e-12) || ! std::isfinite (products / norm))
        return 1.0f;
    return std::clamp ((float) (products / norm), -1.0f, 1.0f);
}

void HalvernOrliskAudioProcessor::setOversamplingQuality (int quality)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    setOversamplingQualityLocked (quality);
}

void HalvernOrliskAudioProcessor::setOversamplingQualityLocked (int quality)
{
    if (oversamplingQuality.exchange (quality) == quality)
        return;

    if (preparedSampleRate > 0.0 && preparedBlockSize > 0)
        prepareLocked (preparedSampleRate, preparedBlockSize);
}

double HalvernOrliskAudioProcessor::getTailLengthSeconds() const { return 0.8; }
bool HalvernOrliskAudioProcessor::acceptsMidi() const { return false; }
bool HalvernOrliskAudioProcessor::producesMidi() const { return false; }
bool HalvernOrliskAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* HalvernOrliskAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter (orlisk::idOf (Param::bypass));
}

juce::AudioProcessorEditor* HalvernOrliskAudioProcessor::createEditor()
{
    return new HalvernOrliskAudioProcessorEditor (*this);
}

bool HalvernOrliskAudioProcessor::hasEditor() const { return true; }

int HalvernOrliskAudioProcessor::getNumPrograms() { return orlisk::numFactoryPresets; }
int HalvernOrliskAudioProcessor::getCurrentProgram() { return currentProgram; }

void HalvernOrliskAudioProcessor::setCurrentProgram (int index)
{
    deliverParameterChanges();
    const int program = juce::jlimit (0, orlisk::numFactoryPresets - 1, index);
    const auto& preset = orlisk::factoryPresets[(size_t) program];

    // Every parameter is sent, changed or not, so the host and the editor see the whole program.
    for (const auto& info : orlisk::parameterTable)
        if (auto* parameter = apvts.getParameter (orlisk::idOf (info.param)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (preset.value (info.param)));

    currentProgram = program;
    markPresetLoaded (orlisk::factoryPresetName (program));
}

const juce::String HalvernOrliskAudioProcessor::getProgramName (int index) { return orlisk::factoryPresetName (index); }

// The factory names are fixed.
void HalvernOrliskAudioProcessor::changeProgramName (int, const juce::String&) {}

void HalvernOrliskAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    deliverParameterChanges();
    destData = orlisk::state::encode (apvts.copyState(), currentProgram.load(), oversamplingQuality.load(),
                                      getLoadedPreset(), loudnessResetOnPlay.load());
}

juce::MemoryBlock HalvernOrliskAudioProcessor::getStateAsPreset (const juce::String& name)
{
    deliverParameterChanges();
    return orlisk::state::encode (apvts.copyState(), currentProgram.load(), oversamplingQuality.load(), { name, false },
                                  loudnessResetOnPlay.load());
}

juce::String HalvernOrliskAudioProcessor::soundSignature()
{
    return orlisk::state::parameterSignature (*this, oversamplingQuality.load());
}

void HalvernOrliskAudioProcessor::setLoadedPreset (const juce::String& name, bool changedBefore)
{
    loadedPreset.set (name, soundSignature(), changedBefore);
}

void HalvernOrliskAudioProcessor::markPresetLoaded (const juce::String& name) { setLoadedPreset (name, false); }

void HalvernOrliskAudioProcessor::renameLoadedPreset (const juce::String& name) { loadedPreset.rename (name); }

orlisk::state::LoadedPreset HalvernOrliskAudioProcessor::getLoadedPreset() { return loadedPreset.get (soundSignature()); }

void HalvernOrliskAudioProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool HalvernOrliskAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto restored = orlisk::state::decode (data, sizeInBytes);
    if (! restored)
        return false;
    deliverParameterChanges();

    // The program index is only remembered: the stored values are what the user had.
    applyParameterTree (restored->tree);
    currentProgram = restored->factoryPresetIndex;
    setOversamplingQuality (restored->oversamplingQuality);
    // A state from before the meter leaves its choice alone.
    if (restored->loudnessResetOnPlay)
        loudnessResetOnPlay.store (*restored->loudnessResetOnPlay);

    // A state from before names were kept shows its factory program, unchanged, as it always has.
    const auto& loaded = restored->loadedPreset;
    if (loaded.name.isNotEmpty())
        setLoadedPreset (loaded.name, loaded.changed);
    else
        markPresetLoaded (orlisk::factoryPresetName (currentProgram.load()));
    return true;
}

juce::ValueTree HalvernOrliskAudioProcessor::copyParameterState()
{
    deliverParameterChanges();
    return apvts.copyState();
}

void HalvernOrliskAudioProcessor::replaceParameterState (const juce::ValueTree& tree)
{
    deliverParameterChanges();
    applyParameterTree (tree.createCopy());
}

void HalvernOrliskAudioProcessor::applyParameterTree (juce::ValueTree tree)
{
    // The plain value each entry sets, read as the parameter tree reads it: the last entry of an ID
    // wins, and an entry without a value means the default.
    // A value outside its parameter's range is limited to it, as a host's automation would be, in
    // the tree too, so that the next save writes what the parameter holds.
    std::array<std::optional<float>, orlisk::numParameters> saved {};
    for (auto entry : tree)
        for (const auto& info : orlisk::parameterTable)
            if (entry.getProperty ("id").toString() == orlisk::idOf (info.param))
            {
                auto* parameter = apvts.getParameter (orlisk::idOf (info.param));
                const auto& range = parameter->getNormalisableRange();
                const float value = (float) entry.getProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()));
                const float limited = juce::jlimit (range.start, range.end, value);
                if (limited != value)
                    entry.setProperty ("value", limited, nullptr);
                saved[(size_t) orlisk::indexOf (info.param)] = limited;
            }

    // A parameter the state does not mention keeps its value; the tree would reset it to its default.
    for (const auto& info : orlisk::parameterTable)
        if (! saved[(size_t) orlisk::indexOf (info.param)])
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", orlisk::idOf (info.param) },
                                                          { "value", params[info.param].load() } }),
                              nullptr);
    apvts.replaceState (tree);

    // The tree skips a parameter whose plain value it already holds, so a switch left at an
    // in-between value by the host would keep it: every saved value is set again, exactly, and the
    // host hears of each, since its own copy of a value may differ from the plug-in's.
    for (const auto& info : orlisk::parameterTable)
        if (const auto value = saved[(size_t) orlisk::indexOf (info.param)])
            if (auto* parameter = apvts.getParameter (orlisk::idOf (info.param)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HalvernOrliskAudioProcessor(); }
