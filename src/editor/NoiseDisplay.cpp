// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseDisplay.h"

#include "editor/Drawing.h"
#include "editor/Palette.h"
#include "editor/UiFonts.h"

#include <cmath>

using namespace orlisk::palette;
using namespace orlisk::ui::draw;

namespace orlisk::ui
{
namespace
{
// What Denoise takes out is drawn in its section's colour; the voice in the editor's text colour.
const juce::Colour noiseColour = amber;
// The width of the left column holding the caption and the reduction value; the spectrum starts 8
// px right of it.
constexpr float captionWidth = 92.0f;
constexpr float shownFromDb = 0.05f; // less shows as nothing taken off

// NaN or infinity from the readout becomes the fallback, so it never reaches the readout text or
// the paths.
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

OrliskNoiseDisplay::OrliskNoiseDisplay()
{
    setInterceptsMouseClicks (false, false);
    // Both curves start at the floor, so a paint before the first update shows them empty.
    noiseDb.fill (floorDb);
    inputDb.fill (floorDb);
    // Space for the band points plus the few edge points buildCurve adds, so a repaint need not
    // grow the paths.
    noisePath.preallocateSpace (3 * (numBands + 4));
    inputPath.preallocateSpace (3 * (numBands + 4));
}

void OrliskNoiseDisplay::update (const DenoiseDSP::Readout& readout, bool denoiseOn)
{
    // Turning Denoise on or off forces a repaint even when every value stays the same.
    bool changed = denoiseOn != on;
    on = denoiseOn;

    // Off, the readout is left as Denoise last wrote it: the picture rests at the floor instead.
    const float reduction =
        on ? std::max (0.0f, finiteOr (readout.reductionDb.load (std::memory_order_relaxed), 0.0f)) : 0.0f;
    changed = changed || reduction != reductionDb;
    reductionDb = reduction;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const float noise = on ? finiteOr (readout.noiseDb[b].load (std::memory_order_relaxed), floorDb) : floorDb;
        const float input = on ? finiteOr (readout.inputDb[b].load (std::memory_order_relaxed), floorDb) : floorDb;
        // The comparison is exact, so any change in any band triggers a repaint.
        changed = changed || noise != noiseDb[b] || input != inputDb[b];
        noiseDb[b] = noise;
        inputDb[b] = input;
    }
    if (changed)
        repaint();
}

juce::Point<float> OrliskNoiseDisplay::bandPoint (int band, float db, juce::Rectangle<float> area) noexcept
{
    // Bands sit at their step centres. With 4 bands on an area 100 wide starting at x 0, they
    // would fall at 12.5, 37.5, 62.5 and 87.5.
    const float x = area.getX() + area.getWidth() * ((float) band + 0.5f) / (float) numBands;
    // The scale runs from -100 to -20, so -60 dB gives a level of 0.5 and the point sits halfway
    // up.
    const float level = juce::jlimit (0.0f, 1.0f, (finiteOr (db, floorDb) - floorDb) / (topDb - floorDb));
    return { x, area.getBottom() - level * area.getHeight() };
}

juce::Rectangle<float> OrliskNoiseDisplay::spectrumArea() const noexcept
{
    // The area keeps an 8 px gap after the caption column and an 8 px right margin, with 6 px at
    // the top and 8 px at the bottom.
    return { captionWidth + 8.0f, 6.0f, nonNegative ((float) getWidth() - captionWidth - 16.0f),
             nonNegative ((float) getHeight() - 14.0f) };
}

juce::String OrliskNoiseDisplay::reductionText (bool denoiseOn, float db)
{
    if (! denoiseOn)
        return "OFF";
    // The negated test gives NaN the dash too. For example, 0.04 dB shows a dash and 3.46 dB shows
    // -3.5.
    if (! (db >= shownFromDb))
        return juce::String::fromUTF8 ("\xe2\x80\x93"); // an en dash, as the loudness readout's nothing yet
    return "-" + juce::String (db, 1);
}

void OrliskNoiseDisplay::buildCurve (juce::Path& path, const Bands& db, juce::Rectangle<float> area,
                                     bool closeToBottom) const
{
    path.clear();
    // The curve runs flat to the area's edges from the outermost bands.
    const auto first = bandPoint (0, db[0], area);
    // The noise curve is closed down to the bottom so it can be filled; the input curve stays open
    // for stroking.
    if (closeToBottom)
    {
        path.startNewSubPath (area.getX(), area.getBottom());
        path.lineTo (area.getX(), first.y);
    }
    else
    {
        path.startNewSubPath (area.getX(), first.y);
    }
    for (int b = 0; b < numBands; ++b)
    {
        const auto p = bandPoint (b, db[(size_t) b], area);
        path.lineTo (p);
    }
    // The last band's level is carried flat to the right edge, matching the first band at the
    // left.
    path.lineTo (area.getRight(), bandPoint (numBands - 1, db[(size_t) numBands - 1], area).y);
    if (closeToBottom)
    {
        path.lineTo (area.getRight(), area.getBottom());
        path.closeSubPath();
    }
}

void OrliskNoiseDisplay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The loudness readout's panel, so the footer's two readouts match.
    fillRounded (g, { 0.0f, 2.0f, w, h - 2.0f }, 7.0f, juce::Colour (0x61000000));
    fillRounded (g, { 0.0f, 0.0f, w, h - 2.0f }, 6.0f,
                 diagonal ({ 0.0f, 0.0f, w, h }, { { 0.0, panelTop.brighter (0.035f) }, { 1.0, panel } }));
    outlineRounded (g, { 0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 3.0f) }, 6.0f, 1.0f, border);

    g.setColour (mutedText);
    g.setFont (uiFont (7.8f, true).withExtraKerningFactor (0.05f));
    g.drawText ("NOISE REMOVED", juce::Rectangle<float> (10.0f, 4.0f, captionWidth, 13.0f),
                juce::Justification::centredLeft, true);
    const auto value = reductionText (on, reductionDb);
    g.setColour (on ? text : mutedText);
    g.setFont (uiFont (12.0f, true));
    g.drawText (value, juce::Rectangle<float> (10.0f, 18.0f, captionWidth, 20.0f), juce::Justification::centredLeft,
                true);
    // The unit is added only when a number is shown, never after "OFF" or the dash.
    if (on && reductionDb >= shownFromDb)
    {
        g.setColour (mutedText);
        g.setFont (uiFont (8.0f, true));
        // The unit is placed by the value's measured width in the value's own font, so it follows
        // right after the number.
        const float valueWidth = uiFont (12.0f, true).getStringWidthFloat (value);
        g.drawText (" dB", juce::Rectangle<float> (10.0f + valueWidth, 22.0f, captionWidth - valueWidth, 14.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto area = spectrumArea();
    fillRounded (g, area.expanded (2.0f), 3.0f, juce::Colour (0xff080d18));

    // Faint lines at 100 Hz, 1 kHz and 10 kHz on the bands' log-frequency axis.
    const float octaves = std::log2 (DenoiseDSP::bandHighHz / DenoiseDSP::bandLowHz);
    g.setFont (uiFont (6.8f, true));
    for (const auto& [hz, label] :
         { std::pair (100.0f, "100"), std::pair (1000.0f, "1k"), std::pair (10000.0f, "10k") })
    {
        // Frequencies map by octaves above bandLowHz. bandLowHz lands at the left edge, bandHighHz
        // at the right, and the octave midpoint in the middle.
        const float x = area.getX() + area.getWidth() * std::log2 (hz / DenoiseDSP::bandLowHz) / octaves;
        g.setColour (withAlphaByte (white, 0x12));
        g.fillRect (juce::Rectangle<float> (x, area.getY(), 1.0f, area.getHeight()));
        g.setColour (withAlphaByte (mutedText, 0x99));
        g.drawText (label, juce::Rectangle<float> (x + 2.0f, area.getY() - 1.0f, 24.0f, 9.0f),
                    juce::Justification::centredLeft, false);
    }

    if (! on)
    {
        // Calm while off: one flat line along the floor.
        line (g, area.getX(), area.getBottom() - 0.5f, area.getRight(), area.getBottom() - 0.5f, 1.0f,
              withAlphaByte (mutedText, 0x80));
        return;
    }

    // The noise fill is drawn first and the voice line last, so the line stays on top.
    buildCurve (noisePath, noiseDb, area, true);
    g.setGradientFill (gradient (
        { 0.0f, area.getY() }, { 0.0f, area.getBottom() },
        { { 0.0, withAlphaByte (noiseColour, 0xd0) }, { 1.0, withAlphaByte (noiseColour, 0x50) } }));
    g.fillPath (noisePath);

    buildCurve (inputPath, inputDb, area, false);
    g.setColour (withAlphaByte (text, 0xd8));
    g.strokePath (inputPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace orlisk::ui
