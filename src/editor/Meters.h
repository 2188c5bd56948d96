// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>

namespace orlisk::ui
{
// The input and output peak meters (level mode) and the voice gain-reduction bar with its
// correlation scale (reduction mode). The editor's timer feeds one value pair per tick.
class OrliskMeter : public juce::Component
{
public:
    enum class MeterMode
    {
        level,
        reduction,
    };

    static constexpr float fallPerTick = 1.5f; // dB per tick, about 45 dB/s at 33 ms
    static constexpr int holdTicks = 45;       // about 1.5 s
    static constexpr float holdDrop = 0.8f;
    static constexpr float clipDbfs = -0.01f;
    static constexpr float releasePerTick = 0.3f; // reduction release, about 9 dB/s
    static constexpr float correlationSmoothing = 0.2f;

    OrliskMeter (const juce::String& caption, MeterMode mode, juce::Colour accent);

    // Level mode: this tick's peaks in dBFS.
    void updateLevels (float leftDb, float rightDb);
    // Reduction mode: this tick's reduction in dB and the output correlation.
    void updateReduction (float reductionDb, float correlation);

    // What the meter shows: level mode, channel peaks in dBFS; reduction mode, [0] the reduction
    // in dB and [1] the correlation.
    float displayed (int index) const noexcept { return levels[(size_t) index]; }
    float hold (int index) const noexcept { return holds[(size_t) index]; }
    bool clipped (int index) const noexcept { return clipLatched[(size_t) index]; }
    MeterMode getMode() const noexcept { return mode; }

    void paint (juce::Graphics& g) override;

private:
    void paintLevelBar (juce::Graphics& g, juce::Rectangle<float> r, float fraction, float holdDb, bool clip,
                        const juce::String& label, juce::Colour barAccent) const;
    void paintReduction (juce::Graphics& g, float w) const;

    juce::String caption;
    MeterMode mode;
    juce::Colour accent;
    std::array<float, 2> levels {};
    std::array<float, 2> holds { -100.0f, -100.0f };
    std::array<int, 2> holdCounters {};
    std::array<bool, 2> clipLatched {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskMeter)
};

// How many of the four glue lamps a reduction lights: each stands for 1 dB, the last for 4 dB or more.
int glueSegmentsLit (float reductionDb) noexcept;

// The four-lamp row of the glue compressor's reduction.
class OrliskGlueMeter : public juce::Component
{
public:
    OrliskGlueMeter() = default;

    // Repaints only when the value changes.
    void setReductionDb (float db);
    float getReductionDb() const noexcept { return reductionDb; }

    void paint (juce::Graphics& g) override;

private:
    float reductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskGlueMeter)
};

// The gate's glow alpha (0..255) for a reduction in dB; 0 while the gate is open.
int gateGlowAlpha (float reductionDb) noexcept;

// The "GATE" lamp, lit while the soft gate attenuates; Denoise has one of its own caption.
class OrliskGateIndicator : public juce::Component
{
public:
    explicit OrliskGateIndicator (juce::String lampCaption = "GATE") : caption (std::move (lampCaption)) {}

    void setReductionDb (float db);
    float getReductionDb() const noexcept { return reductionDb; }
    bool isActive() const noexcept { return reductionDb > 0.25f; }

    const juce::String& getCaption() const noexcept { return caption; }

    void paint (juce::Graphics& g) override;

private:
    juce::String caption;
    float reductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskGateIndicator)
};

// A small curve of a wet-path tilt: darker left, brighter right.
class OrliskTiltDisplay : public juce::Component
{
public:
    // fullScaleDb: the tilt at which the curve reaches its steepest.
    OrliskTiltDisplay (juce::Colour accent, float fullScaleDb);

    void setTiltDb (float db);
    float getTiltDb() const noexcept { return tiltDb; }

    // The curve's two ends for a size, in the component's coordinates.
    static std::pair<juce::Point<float>, juce::Point<float>> curveEnds (float width, float height, float tiltDb,
                                                                        float fullScaleDb);

    void paint (juce::Graphics& g) override;

private:
    juce::Colour accent;
    float fullScaleDb;
    float tiltDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskTiltDisplay)
};
} // namespace orlisk::ui
