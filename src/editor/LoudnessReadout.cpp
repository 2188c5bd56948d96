// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoudnessReadout.h"

#include "dsp/OutputStage.h"
#include "editor/Drawing.h"
#include "editor/Palette.h"
#include "editor/UiFonts.h"

using namespace orlisk::palette;
using namespace orlisk::ui::draw;

namespace orlisk::ui
{
namespace
{
// Integrated loudness counts as met within this many LU of the target.
constexpr float withinLu = 1.0f;
// Met is used for loudness or peak on target; short for loudness off target; missed for a true
// peak over the limit.
const juce::Colour metColour { 0xff78d45b }, missedColour { 0xffff4e57 }, shortColour { 0xffdea64b };
} // namespace

LoudnessVerdict judgeLoudness (const LoudnessReadout& readout, int targetChoice) noexcept
{
    LoudnessVerdict v;
    v.targetLufs = autoLevelTargetLufs (targetChoice);
    // The -24 LUFS delivery allows -2 dBTP; every other choice, including Input with its target of
    // 0, allows -1 dBTP.
    v.truePeakLimit = v.targetLufs == -24.0f ? -2.0f : -1.0f;
    // Input's target of 0 keeps loudness unknown. With a -14 target, an integrated -14.8 is met,
    // while -15.2 is known but not met.
    v.loudnessKnown = v.targetLufs < 0.0f && readout.integrated > loudnessFloor;
    v.loudnessMet = v.loudnessKnown && std::abs (readout.integrated - v.targetLufs) <= withinLu;
    // The peak is judged against its limit whatever the target, even for Input.
    v.peakKnown = readout.truePeak > loudnessFloor;
    v.peakMet = v.peakKnown && readout.truePeak <= v.truePeakLimit;
    return v;
}

juce::String loudnessText (float value)
{
    // A value at or under the floor means nothing has been measured yet.
    if (value <= loudnessFloor)
        return juce::String::fromUTF8 ("\xe2\x80\x93"); // an en dash
    // One decimal, e.g. -14.26 shows as -14.3.
    return juce::String (value, 1);
}

OrliskLoudnessReadout::OrliskLoudnessReadout()
{
    resetButton.setTooltip ("Start a new take: clears the integrated loudness, range and true peak");
    resetOnPlayButton.setTooltip ("Start a new take each time the host starts playing from a stop");
    resetOnPlayButton.setClickingTogglesState (true);
    // Both callbacks are optional; an unset one makes the click do nothing beyond the button's own
    // state.
    resetButton.onClick = [this]
    {
        if (onReset)
            onReset();
    };
    resetOnPlayButton.onClick = [this]
    {
        if (onResetOnPlayChanged)
            onResetOnPlayChanged (resetOnPlayButton.getToggleState());
    };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (resetOnPlayButton);
}

void OrliskLoudnessReadout::update (const LoudnessReadout& readout, int targetChoice, bool resetOnPlay)
{
    // Synced every tick without notification, so following the processor never calls
    // onResetOnPlayChanged back.
    resetOnPlayButton.setToggleState (resetOnPlay, juce::dontSendNotification);
    const auto v = judgeLoudness (readout, targetChoice);
    const auto same = [] (const LoudnessReadout& a, const LoudnessReadout& b)
    {
        return a.momentary == b.momentary && a.shortTerm == b.shortTerm && a.integrated == b.integrated
               && a.range == b.range && a.truePeak == b.truePeak;
    };
    // Exact comparison of all five figures and the target; when nothing changed the timer tick
    // causes no repaint and the stored verdict stays as it was.
    if (same (readout, figures) && targetChoice == target)
        return;
    figures = readout;
    judged = v;
    target = targetChoice;
    repaint();
}

void OrliskLoudnessReadout::resized()
{
    const int right = getWidth() - 8;
    // Right-aligned: the 50-wide reset ends 4 px before the 96-wide reset-on-play, which ends 8 px
    // from the edge.
    resetButton.setBounds (right - 150, 21, 50, 19);
    resetOnPlayButton.setBounds (right - 96, 21, 96, 19);
}

void OrliskLoudnessReadout::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A darker shape 2 px lower shows under the panel drawn next, as a drop shadow.
    fillRounded (g, { 0.0f, 2.0f, w, h - 2.0f }, 7.0f, juce::Colour (0x61000000));
    fillRounded (g, { 0.0f, 0.0f, w, h - 2.0f }, 6.0f,
                 diagonal ({ 0.0f, 0.0f, w, h }, { { 0.0, panelTop.brighter (0.035f) }, { 1.0, panel } }));
    // nonNegative keeps the outline's size from going below zero when the component is tiny.
    outlineRounded (g, { 0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 3.0f) }, 6.0f, 1.0f, border);

    // Five figures, each a caption over its value.
    struct Figure
    {
        const char* caption;
        float value;
        const char* unit;
        juce::Colour colour;
    };
    // Unknown loudness or peak falls back to the plain text colour, so nothing is judged before
    // there is a figure.
    auto loudnessColour = judged.loudnessKnown ? (judged.loudnessMet ? metColour : shortColour) : text;
    auto peakColour = judged.peakKnown ? (judged.peakMet ? metColour : missedColour) : text;
    const Figure row[] {
        { "MOMENTARY", figures.momentary, " LUFS", text },   { "SHORT-TERM", figures.shortTerm, " LUFS", text },
        { "INTEGRATED", figures.integrated, " LUFS", loudnessColour }, { "RANGE", figures.range, " LU", text },
        { "TRUE PEAK", figures.truePeak, " dBTP", peakColour },
    };
    // Five 66-wide columns from x = 10 end at x = 340.
    constexpr float columnWidth = 66.0f;
    float x = 10.0f;
    for (const auto& f : row)
    {
        g.setColour (mutedText);
        g.setFont (uiFont (7.8f, true).withExtraKerningFactor (0.05f));
        g.drawText (f.caption, juce::Rectangle<float> (x, 4.0f, columnWidth, 13.0f), juce::Justification::centredLeft,
                    true);
        g.setColour (f.colour);
        g.setFont (uiFont (12.0f, true));
        const auto value = loudnessText (f.value);
        g.drawText (value, juce::Rectangle<float> (x, 18.0f, columnWidth, 20.0f), juce::Justification::centredLeft,
                    true);
        g.setColour (mutedText);
        g.setFont (uiFont (8.0f, true));
        // The unit starts right after the value, measured in the same 12-point font, so "-14.3" is
        // followed directly by " LUFS".
        const float valueWidth = uiFont (12.0f, true).getStringWidthFloat (value);
        g.drawText (f.unit, juce::Rectangle<float> (x + valueWidth, 22.0f, columnWidth - valueWidth, 14.0f),
                    juce::Justification::centredLeft, true);
        x += columnWidth;
    }

    // The target and the delivery's true-peak limit, over the two controls.
    juce::String targetLine = "TARGET  ";
    // Figures are cut to whole numbers, giving e.g. "TARGET  -14 LUFS  /  -1 dBTP", or INPUT when
    // the target is 0.
    targetLine << (judged.targetLufs < 0.0f ? juce::String ((int) judged.targetLufs) + " LUFS" : juce::String ("INPUT"))
               << "  /  " << juce::String ((int) judged.truePeakLimit) << " dBTP";
    g.setColour (mutedText);
    g.setFont (uiFont (7.8f, true).withExtraKerningFactor (0.05f));
    // Drawn 158 px from the right edge, above the two buttons that resized places there.
    g.drawText (targetLine, juce::Rectangle<float> (w - 158.0f, 4.0f, 150.0f, 13.0f), juce::Justification::centredLeft,
                true);
}

} // namespace orlisk::ui
