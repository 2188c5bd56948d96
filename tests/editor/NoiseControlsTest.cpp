// SPDX-License-Identifier: GPL-3.0-or-later
// Denoise and De-Hum in the editor: the knob's label and lamp, the picture of what Denoise takes
// out, and De-Hum's Auto naming the mains frequency it found.
#include "EditorTestSupport.h"

#include "support/NoiseMaterial.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

using namespace orlisk::test;
using orlisk::ui::OrliskNoiseDisplay;

namespace
{
constexpr double rate = 48000.0;

// Plays a mono signal (on both channels) through the processor in host-sized blocks.
void play (HalvernOrliskAudioProcessor& processor, const std::vector<float>& mono)
{
    auto buffer = stereo (mono, mono);
    processInBlocks (processor, buffer, { 480 });
}

std::vector<float> scaled (std::vector<float> x, float gain)
{
    for (auto& v : x)
        v *= gain;
    return x;
}

OrliskNoiseDisplay& noisePicture (juce::Component& editor)
{
    auto* d = findChild<OrliskNoiseDisplay> (editor, [] (OrliskNoiseDisplay&) { return true; });
    if (d == nullptr)
        throw std::runtime_error ("no noise picture");
    return *d;
}

orlisk::ui::OrliskGateIndicator& lamp (juce::Component& editor, const char* caption)
{
    auto* l = findChild<orlisk::ui::OrliskGateIndicator> (editor, [&] (orlisk::ui::OrliskGateIndicator& c)
                                                          { return c.getCaption() == caption; });
    if (l == nullptr)
        throw std::runtime_error (std::string ("no lamp ") + caption);
    return *l;
}

orlisk::ui::OrliskModeButton& dehumButton (juce::Component& editor, const char* item)
{
    auto* b = findChild<orlisk::ui::OrliskModeButton> (editor, [&] (orlisk::ui::OrliskModeButton& c)
                                                       { return c.getName() == juce::String ("DE-HUM ") + item; });
    if (b == nullptr)
        throw std::runtime_error (std::string ("no De-Hum button ") + item);
    return *b;
}

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// A pixel of the filled noise floor: amber, red well above blue.
bool isNoiseFill (juce::Colour c) { return c.getRed() > c.getBlue() + 40 && c.getGreen() > c.getBlue(); }
} // namespace

TEST (NoisePicture, LevelsMapToHeightsInsideTheAreaAndBandsRunLeftToRight)
{
    const juce::Rectangle<float> area (100.0f, 6.0f, 300.0f, 28.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float db;
        float y;
    } levels[] {
        { OrliskNoiseDisplay::floorDb, area.getBottom() }, { -200.0f, area.getBottom() }, { nan, area.getBottom() },
        { OrliskNoiseDisplay::topDb, area.getY() },        { 0.0f, area.getY() },
        { 0.5f * (OrliskNoiseDisplay::floorDb + OrliskNoiseDisplay::topDb), area.getCentreY() },
    };
    for (const auto& l : levels)
        EXPECT_FLOAT_EQ (OrliskNoiseDisplay::bandPoint (3, l.db, area).y, l.y) << l.db;

    float previousX = area.getX();
    for (int b = 0; b < OrliskNoiseDisplay::numBands; ++b)
    {
        const float x = OrliskNoiseDisplay::bandPoint (b, -50.0f, area).x;
        EXPECT_GT (x, previousX) << b;
        EXPECT_LT (x, area.getRight()) << b;
        previousX = x;
    }

    const std::tuple<bool, float, const char*> texts[] {
        { false, 12.0f, "OFF" },
        { true, 12.34f, "-12.3" },
        { true, 0.0f, "\xe2\x80\x93" },
        { true, nan, "\xe2\x80\x93" },
    };
    for (const auto& [on, db, expected] : texts)
        EXPECT_EQ (OrliskNoiseDisplay::reductionText (on, db), juce::String::fromUTF8 (expected)) << db;
}

// Hiss and a voice through Denoise at 100 %: the picture and the lamp show what the processor reports, the
// floor is drawn at the level the readout gives, and turning Denoise off calms it to a flat line.
TEST_F (EditorTest, DenoisesPictureShowsTheNoiseItTakesOutAndRestsWhileOff)
{
    HalvernOrliskAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, 2, 2));
    setNeutral (processor);
    processor.prepareToPlay (rate, 480);
    auto editor = openEditor (processor);
    auto& picture = noisePicture (*editor);
    // Denoise's value label, left of the gate's.
    auto* label = findChild<juce::Label> (*editor, [] (juce::Label& l)
                                          { return (bool) l.getProperties()["insetValue"] && l.getX() < 300; });
    ASSERT_NE (label, nullptr);

    editor->timerCallback();
    EXPECT_FALSE (picture.isOn());
    const auto off = paintOf (picture);

    // A second of hiss, then a voice over it, so the voice's spectrum stands above the floor.
    hostSets (processor, "denoise", 100.0f);
    const int n = (int) (1.3 * rate), voiceFrom = (int) rate;
    auto signal = scaled (material::makeNoise (material::Noise::white, 7, rate, n), 0.01f);
    const auto voice = voiceLike (5, rate, n - voiceFrom, 0.3f);
    for (size_t i = 0; i < voice.size(); ++i)
        signal[(size_t) voiceFrom + i] += voice[i];
    play (processor, signal);
    editor->timerCallback();

    const auto& readout = processor.getDenoiseReadout();
    ASSERT_TRUE (picture.isOn());
    EXPECT_GT (picture.shownReductionDb(), 10.0f);
    EXPECT_FLOAT_EQ (picture.shownReductionDb(), readout.reductionDb.load());
    EXPECT_TRUE (lamp (*editor, "DENOISE").isActive());
    EXPECT_FALSE (lamp (*editor, "GATE").isActive());
    EXPECT_EQ (label->getText(), "100 %");

    const auto on = paintOf (picture);
    const auto area = picture.spectrumArea();
    int drawnBands = 0, voicedBands = 0;
    for (int b = 0; b < OrliskNoiseDisplay::numBands; ++b)
    {
        const float noiseDb = readout.noiseDb[(size_t) b].load();
        EXPECT_FLOAT_EQ (picture.shownNoiseDb()[(size_t) b], noiseDb) << b;
        EXPECT_FLOAT_EQ (picture.shownInputDb()[(size_t) b], readout.inputDb[(size_t) b].load()) << b;
        // Only bands whose floor stands clear of both edges can be told apart by height.
        const auto floor = OrliskNoiseDisplay::bandPoint (b, noiseDb, area);
        if (floor.y < area.getY() + 5.0f || floor.y > area.getBottom() - 4.0f)
            continue;
        ++drawnBands;
        voicedBands += readout.inputDb[(size_t) b].load() > noiseDb + 20.0f ? 1 : 0;
        const int x = juce::roundToInt (floor.x);
        EXPECT_TRUE (isNoiseFill (on.getPixelAt (x, juce::roundToInt (floor.y) + 3))) << b;
        EXPECT_FALSE (isNoiseFill (on.getPixelAt (x, juce::roundToInt (floor.y) - 4))) << b;
        EXPECT_FALSE (isNoiseFill (off.getPixelAt (x, juce::roundToInt (floor.y) + 3))) << b;
    }
    EXPECT_GE (drawnBands, OrliskNoiseDisplay::numBands / 2);
    EXPECT_GE (voicedBands, 3); // where only the floor, not the voice, may be filled

    hostSets (processor, "denoise", 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (picture.isOn());
    EXPECT_EQ (picture.shownReductionDb(), 0.0f);
    EXPECT_FALSE (lamp (*editor, "DENOISE").isActive());
    EXPECT_EQ (label->getText(), "OFF");
    const auto rested = paintOf (picture);
    for (int y = 0; y < rested.getHeight(); ++y)
        for (int x = 0; x < rested.getWidth(); ++x)
            ASSERT_EQ (rested.getPixelAt (x, y), off.getPixelAt (x, y)) << x << "," << y;
}

// Auto says what it has found, in its text and to a screen reader; the chosen button is lit.
TEST_F (EditorTest, DeHumsAutoNamesTheMainsFrequencyItFound)
{
    HalvernOrliskAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, 2, 2));
    setNeutral (processor);
    processor.prepareToPlay (rate, 480);
    auto editor = openEditor (processor);
    auto& autoButton = dehumButton (*editor, "AUTO");

    hostSets (processor, "dehum", 3.0f);
    editor->timerCallback();
    EXPECT_EQ (autoButton.getButtonText(), "AUTO");
    EXPECT_TRUE (autoButton.getDescription().contains ("no mains hum"));
    EXPECT_TRUE (autoButton.isSelected());
    EXPECT_FALSE (dehumButton (*editor, "OFF").isSelected());

    // The material's hum is 50 Hz mains with its harmonics.
    play (processor, scaled (material::makeNoise (material::Noise::hum, 3, rate, 3 * (int) rate), 0.02f));
    ASSERT_EQ (processor.getDetectedHumHz(), 50);
    editor->timerCallback();
    EXPECT_EQ (autoButton.getButtonText(), "AUTO 50");
    EXPECT_TRUE (autoButton.getDescription().contains ("50 Hz")) << autoButton.getDescription();
    EXPECT_EQ (autoButton.getName(), "DE-HUM AUTO");

    // Choosing a fixed frequency by its button lights it alone.
    dehumButton (*editor, "60 Hz").onClick();
    EXPECT_EQ (processor.apvts.getRawParameterValue ("dehum")->load(), 2.0f);
    EXPECT_TRUE (dehumButton (*editor, "60 Hz").isSelected());
    EXPECT_FALSE (autoButton.isSelected());
}
