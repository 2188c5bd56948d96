// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace orlisk
{

// Colour profiles and the glue compressor, at the oversampled rate. Each profile is a fixed chain
// per channel (high-pass, tone, clamp, shaper, DC blocker, low-pass, trim) blended with the dry
// signal by the colour amount; the stereo-linked glue then works on the blend, and the enable
// crossfades the whole result against the stage's input. The chain and the glue keep running while
// the section is off, so switching it on fades in a settled stage.
struct DensityDSP
{
    struct Profile
    {
        int shape = 0; // 0 tanh, 1 biased tanh, 2 atan, 3 tanh with a cubic bend
        float drive = 1.0f;
        float bias = 0.0f;
        float trim = 1.0f;
        float highPassHz = 20.0f;
        float toneHz = 1000.0f;
        float toneDb = 0.0f;
        float toneQ = 0.7f;
        float lowPassHz = 19000.0f;
        bool toneIsLowShelf = false;
    };

    struct ProfileChannel
    {
        dsp::Biquad highPass, tone, lowPass, dcBlock;

        void reset() noexcept
        {
            highPass.reset();
            tone.reset();
            lowPass.reset();
            dcBlock.reset();
        }
    };

    // Constants of a profile's shaper that need a tanh, worked out once at prepare.
    struct ShaperConstants
    {
        float tanhBias = 0.0f;
        float biasedScale = 1.0f; // 1 / (drive x (1 - tanh(bias) squared))
    };

    static constexpr int numProfiles = 9;

    struct Settings
    {
        float color = 10.0f; // %
        int colorType = 1;   // the profile, an index into densityProfiles
        float glue = 15.0f;  // %
        bool densityEnabled = true;
    };

    // Message thread, or a prepare the host makes while it does not process: designs all nine
    // profiles at the spec's rate (the oversampled one), then resets.
    void prepare (const juce::dsp::ProcessSpec& oversampledSpec);
    // Clears every profile's filters and the glue, and snaps every smoother to `settings`.
    // Allocates nothing.
    void reset() noexcept;

    // Audio thread only: the oversampled block, channels 0 .. numChannels - 1 (at most 2), in place,
    // as `settings` asks.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    float meterDb() const noexcept { return glueMeterDb; }

    double sampleRate = 48000.0;
    std::array<Profile, numProfiles> profiles {};
    std::array<std::array<ProfileChannel, 2>, numProfiles> profileChannels;

    juce::SmoothedValue<float> colorAmount { 0.0f };
    juce::SmoothedValue<float> profileCrossfade { 0.0f };
    juce::SmoothedValue<float> glueAmount { 0.0f };
    juce::SmoothedValue<float> densityEnable { 0.0f };

    int currentProfile = 1;
    int previousProfile = 1;
    int targetProfile = 1;

    float glueEnvelope = 0.0f;
    float glueGainReductionDb = 0.0f; // dB, 0 or positive
    float glueMeterDb = 0.0f; // the reduction as the meter shows it: scaled by the enable

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    template <dsp::simd::Target target>
    void processBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void startProfileChangeIfDue() noexcept;

    std::array<ShaperConstants, numProfiles> shaperConstants {};
};

// The nine colour profiles, indexed by `colorType`.
// clang-format off
inline constexpr std::array<DensityDSP::Profile, DensityDSP::numProfiles> densityProfiles { {
    // shape drive  bias    trim   highPass tone    toneDb  toneQ  lowPass   lowShelf
    { 0,   0.45f, 0.0f,   1.0f,  15.0f,   1200.0f,  0.0f,  0.7f,  20000.0f, false }, // Clean
    { 1,   1.1f,  0.04f,  0.98f, 20.0f,   1400.0f,  1.0f,  0.7f,  18000.0f, false }, // Console
    { 2,   1.2f,  0.0f,   0.98f, 25.0f,   190.0f,   1.0f,  0.7f,  14000.0f, true  }, // Tape 1
    { 2,   1.8f,  0.0f,   0.95f, 30.0f,   180.0f,   1.6f,  0.7f,  11000.0f, true  }, // Tape 2
    { 1,   1.55f, 0.13f,  0.95f, 20.0f,   850.0f,   1.2f,  0.65f, 14500.0f, false }, // Tube
    { 3,   1.65f, 0.0f,   0.96f, 25.0f,   2200.0f,  1.4f,  0.72f, 17000.0f, false }, // BRIT
    { 2,   2.1f,  0.0f,   0.93f, 70.0f,   220.0f,   0.8f,  0.7f,  8000.0f,  true  }, // F90
    { 1,   1.85f, 0.06f,  0.91f, 65.0f,   3500.0f, -1.2f,  0.7f,  6500.0f,  false }, // VHS
    { 1,   1.25f, 0.035f, 0.97f, 25.0f,   2600.0f,  1.3f,  0.68f, 16000.0f, false }, // 96.8FM
} };
// clang-format on

} // namespace orlisk
