// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <limits>

namespace orlisk
{

// One quick room: five early-reflection taps and a four-line feedback delay network with
// in-loop damping, band-limited and trimmed after rendering.
struct RoomDefinition
{
    std::array<float, 5> tapMs;        // early-reflection tap delays, ms
    std::array<float, 5> tapGainLeft;  // tap gains into the left room output
    std::array<float, 5> tapGainRight; // tap gains into the right room output
    std::array<float, 4> lineMs;       // network line lengths, ms; the fourth is the longest
    float feedback;                    // feedback gain of the network
    float damping;                     // one-pole damping coefficient in the loop
    float width;                       // side gain of the room output
    float tailGain;                    // gain of the network output
    float levelTrim;                   // output trim after the room filters
    float highPassHz;                  // room output high-pass corner
    float lowPassHz;                   // room output low-pass corner
};

// "A - Wide Studio", "B - Control Room", "C - Promo Room", indexed by `roomMode`.
// clang-format off
inline constexpr std::array<RoomDefinition, 3> roomDefinitions { {
    { { 5.2f, 9.7f, 15.3f, 22.6f, 31.8f }, { 0.34f, 0.18f, 0.13f, 0.12f, 0.08f }, { 0.14f, 0.36f, 0.11f, 0.17f, 0.09f },
      { 25.1f, 31.7f, 38.3f, 46.1f }, 0.42f, 0.66f, 0.78f, 0.20f, 1.25f, 180.0f, 8500.0f },
    { { 4.0f, 8.6f, 14.2f, 20.5f, 28.0f }, { 0.36f, 0.20f, 0.15f, 0.10f, 0.08f }, { 0.21f, 0.33f, 0.13f, 0.16f, 0.08f },
      { 22.3f, 28.9f, 35.3f, 43.1f }, 0.38f, 0.72f, 0.64f, 0.18f, 2.5f, 190.0f, 8000.0f },
    { { 6.1f, 11.8f, 18.7f, 27.4f, 38.2f }, { 0.28f, 0.17f, 0.16f, 0.10f, 0.08f }, { 0.13f, 0.29f, 0.11f, 0.17f, 0.09f },
      { 31.1f, 37.9f, 43.7f, 52.3f }, 0.58f, 0.62f, 0.92f, 0.28f, 1.05f, 185.0f, 9000.0f },
} };
// clang-format on

// One MicroShift mode: the left copy is delayed by leftDelayMs and shifted down, the right copy
// delayed by rightDelayMs and shifted up.
struct WidthModeDefinition
{
    float leftDelayMs;
    float rightDelayMs;
    float leftCents;
    float rightCents;
    float wetGain;
};

// "Tight", "Classic", "Wide", indexed by `microShiftMode`.
inline constexpr std::array<WidthModeDefinition, 3> widthModeDefinitions { {
    { 8.5f, 11.5f, -3.0f, 3.0f, 0.84f },
    { 11.0f, 17.0f, -5.0f, 5.0f, 1.18f },
    { 15.0f, 23.0f, -8.0f, 8.0f, 1.32f },
} };

// MicroShift width, then the Space rooms, at the host rate, in place on channels 0 and 1. Both
// stages only add their wet signal: the dry voice in the buffer is never filtered. The section is
// skipped as a whole for blocks it cannot take (no channels, no samples, or more samples than
// prepared), leaving every state as it was.
struct WidthSpaceDSP
{
    using Filter = dsp::Biquad;
    using Smoother = juce::SmoothedValue<float>;

    // Renders one quick room; positions and damping states carry over between calls.
    struct RoomPath
    {
        juce::AudioBuffer<float> tapBuffer;  // ring of the mono room input, 60 ms + 4 samples
        juce::AudioBuffer<float> lineBuffer; // the four delay lines, one per channel
        std::array<int, 4> lineLength {};
        std::array<int, 4> linePos {};
        std::array<float, 4> dampState {};
        int tapWritePos = 0;
    };

    struct Settings
    {
        float spread = 0.0f;   // %
        bool microShift = false;
        int microShiftMode = 1; // an index into widthModeDefinitions
        float widthTilt = 0.0f; // dB
        bool spaceEnabled = false;
        float room = 0.0f;     // %
        int roomMode = 0;      // an index into roomDefinitions
        float roomTilt = 0.0f; // dB
    };

    // Message thread, or a prepare the host makes while it does not process. Designs filters and
    // sizes buffers at the spec's rate and block size (the only place that allocates), then resets.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears every line, room and filter and snaps every smoother to `settings`. Allocates nothing.
    void reset() noexcept;

    // Audio thread only: MicroShift then Space on channels 0 .. numChannels - 1 (at most 2), as
    // `settings` asks.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    // Audio thread only: the two stages of the section, for a block that process() accepted
    // (1 or 2 channels, 1 .. maxBlockSize samples).
    void processMicroShift (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                            const Settings& params) noexcept;
    void processSpace (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                       const Settings& params) noexcept;

    // Clears one room's path and its output filters, so that it starts from silence.
    void resetRoomPath (int room) noexcept;

    // Renders numSamples of a room from the input (mono sum of its first numChannels channels)
    // into the output, unfiltered and untrimmed; channel 1 of the output only for 2 channels.
    // Only the first numSamples of the output are written (channels not rendered are zeroed there);
    // with no samples the whole output is cleared.
    void processRoomPath (int room, juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                          int numChannels, int numSamples) noexcept;

    double sampleRate = 48000.0;
    int maxBlockSize = 0;

    // MicroShift. Both heads of a channel read one mono line; a second channel would only hold a
    // copy of the same samples.
    juce::AudioBuffer<float> microShiftBuffer;
    int microShiftWritePos = 0;
    std::array<float, 2> microShiftPhase { 0.0f, 0.5f }; // head A of each channel; head B runs half a cycle later
    std::array<Filter, 2> microShiftHighPass;
    std::array<Filter, 2> microShiftLowPass;
    std::array<Filter, 2> microShiftLowShelf;
    std::array<Filter, 2> microShiftHighShelf;
    Smoother spreadAmount;
    Smoother microShiftEnable;
    std::array<Smoother, 2> headDelayMs;
    std::array<Smoother, 2> headCents;
    Smoother modeWetGain;
    Smoother widthTiltDb;
    float widthTiltDesignedDb = std::numeric_limits<float>::quiet_NaN(); // the tilt the shelves hold

    // Space.
    std::array<RoomPath, 3> rooms;
    std::array<juce::AudioBuffer<float>, 2> roomWetBuffers; // current room, previous room
    std::array<std::array<Filter, 2>, 3> roomHighPass;
    std::array<std::array<Filter, 2>, 3> roomLowPass;
    std::array<float, 3> roomLevelTrim {};
    std::array<Filter, 2> roomTiltLowShelf;
    std::array<Filter, 2> roomTiltHighShelf;
    Smoother spaceEnable;
    Smoother roomAmount;
    Smoother roomCrossfade;
    Smoother roomTiltDb;
    float roomTiltDesignedDb = std::numeric_limits<float>::quiet_NaN(); // the tilt the shelves hold
    int currentRoom = 0;
    int previousRoom = 0;
    int targetRoom = 0;
    bool roomsIdle = true;

private:
    // processSpace, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processSpaceOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                          const WidthSpaceDSP::Settings& params)
    template <dsp::simd::Target target>
    void processSpaceBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                           const WidthSpaceDSP::Settings& params) noexcept;
    // processMicroShift, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processMicroShiftOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                          const WidthSpaceDSP::Settings& params)
    template <dsp::simd::Target target>
    void processMicroShiftBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                const WidthSpaceDSP::Settings& params) noexcept;
    using Design = std::array<float, 6>;

    // A design corner kept below the Nyquist frequency: the 8 to 9 kHz low-pass corners would give
    // unstable filters at rates under 18 kHz (16 kHz voice files, for one).
    float cornerHz (float hz) const noexcept;
    // Prepare only (allocates): one coefficient object for both channels' filters.
    static void shareDesign (std::array<Filter, 2>& filters, const Design& design);
    // Audio thread: a new design written into that shared object, without allocating.
    static void redesignInPlace (std::array<Filter, 2>& filters, const Design& design) noexcept;

    void prepareMicroShift();
    void prepareSpace();
    void resetMicroShift (const Settings& params) noexcept;
    void resetSpace (const Settings& params) noexcept;
    void startRoomChange() noexcept;
};

} // namespace orlisk
