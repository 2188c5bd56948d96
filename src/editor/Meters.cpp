// SPDX-License-Identifier: GPL-3.0-or-later
#include "Meters.h"

#include "Drawing.h"
#include "Palette.h"
#include "UiFonts.h"

#include <cmath>

namespace orlisk::ui
{
using namespace orlisk::palette;
using namespace orlisk::ui::draw;
using juce::Colour;
using juce::Justification;
using juce::Rectangle;

namespace
{
// The lowest level a bar or hold can fall to; a level meter starts both bars here, so it begins
// empty.
constexpr float floorDb = -100.0f;
constexpr float meterRangeDb = 60.0f; // the level bars span -60..0 dBFS
// The reduction that fills the reduction bar end to end; paintReduction clamps anything deeper to
// a full bar, so 6 dB fills 6 / 15 = 40% of it.
constexpr float reductionRangeDb = 15.0f;

// Maps dBFS linearly onto a 0..1 share of the bar over the top 60 dB. For example, -60 or below
// gives 0, -15 gives 45 / 60 = 0.75, and 0 or above gives 1.
float levelFraction (float db) { return juce::jlimit (0.0f, 1.0f, (db + meterRangeDb) / meterRangeDb); }
} // namespace

OrliskMeter::OrliskMeter (const juce::String& meterCaption, MeterMode meterMode, Colour meterAccent)
    : caption (meterCaption), mode (meterMode), accent (meterAccent)
{
    // Only level mode starts at the floor; reduction mode keeps the zeroed levels, which mean no
    // reduction and zero correlation.
    if (mode == MeterMode::level)
        levels = { floorDb, floorDb };
    // The meter is display only, so clicks on it or its children go to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

// Runs once per tick in level mode. Each channel gets three things: a bar with instant attack and
// a fixed fall, a peak hold with a countdown, and a clip latch.
void OrliskMeter::updateLevels (float leftDb, float rightDb)
{
    const float peaks[2] { leftDb, rightDb };
    for (size_t i = 0; i < 2; ++i)
    {
        // A peak at or above the bar holds it there: a steady level shows steady, not flickering.
        const float n = peaks[i];
        // A lower peak lets the bar fall by fallPerTick, but not below the floor. With the bar at
        // -10 and peaks of -20, it reads -11.5, then -13.0, and so on until it meets the peak.
        levels[i] = n >= levels[i] ? n : std::max (levels[i] - fallPerTick, floorDb);

        // The hold restarts at this peak for holdTicks ticks in two cases: the peak reaches the
        // hold, or the countdown has run out. So after expiry, even a lower peak becomes the new
        // hold.
        if (n >= holds[i] || holdCounters[i] <= 0)
        {
            holds[i] = n;
            holdCounters[i] = holdTicks;
        }
        else if (--holdCounters[i] == 0)
        {
            // The hold sags once as it expires; the next tick replaces it with the current peak.
            holds[i] = std::max (holds[i] - holdDrop, floorDb);
        }

        // Nothing in this class clears the latch, so the lamp stays red once a peak reaches
        // clipDbfs.
        if (n >= clipDbfs)
            clipLatched[i] = true;
    }
}

// Reduction mode reuses the level slots: levels[0] is the shown reduction and levels[1] the
// smoothed correlation.
void OrliskMeter::updateReduction (float reductionDb, float correlation)
{
    // Reduction jumps up at once and releases by releasePerTick, never below 0 dB. A step from 6
    // dB to 0 dB reads 5.7, 5.4 and so on, reaching 0 after twenty ticks.
    levels[0] = reductionDb >= levels[0] ? reductionDb : std::max (levels[0] - releasePerTick, 0.0f);
    // One-pole smoothing of the clamped correlation: each tick closes a fifth of the gap. Going
    // from 0 towards 1, it reads 0.2, 0.36, 0.488 and so on.
    levels[1] += (juce::jlimit (-1.0f, 1.0f, correlation) - levels[1]) * correlationSmoothing;
}

void OrliskMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Drawn in order: a shadow 3 px lower, the panel body, a faint inner glow from the top, the
    // outline and a highlight line just under the top edge.
    fillRounded (g, { 0.0f, 3.0f, w, h }, 8.0f, Colour (0x61000000));
    fillRounded (g, { 0.0f, 0.0f, w, h }, 7.0f,
                 diagonal ({ 0.0f, 0.0f, w, h }, { { 0.0, panelTop.brighter (0.035f) }, { 1.0, panel } }));
    fillRounded (g, { 2.0f, 2.0f, nonNegative (w - 4.0f), nonNegative (h - 4.0f) }, 6.0f,
                 gradient ({ w / 2.0f, 25.0f }, { w / 2.0f, h },
                           { { 0.0, withAlphaByte (electricBlue, 0x0e) }, { 1.0, juce::Colours::transparentBlack } },
                           true));
    outlineRounded (g, { 0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f) }, 7.0f, 1.0f, border);
    line (g, 9.0f, 2.0f, w - 9.0f, 2.0f, 1.0f, withAlphaByte (white, 0x0b));

    g.setColour (mutedText);
    g.setFont (uiFont (9.8f, true).withExtraKerningFactor (0.065f));
    // The caption stops 115 px short of the right edge, leaving room for the numeric readout drawn
    // there.
    g.drawText (caption, Rectangle<float> (13.0f, 7.0f, nonNegative (w - 115.0f), 18.0f), Justification::centredLeft,
                true);

    const bool levelMode = mode == MeterMode::level;
    // Level mode places the L bar at y 31 and the R bar at y 48. Reduction mode uses one taller
    // bar at y 36.
    const float barY = levelMode ? 31.0f : 36.0f;
    const float barH = levelMode ? 10.0f : 15.0f;
    const float barW = nonNegative (w - 26.0f);
    fillRounded (g, { 13.0f, barY, barW, barH }, 4.0f, Colour (0xff030713));
    outlineRounded (g, { 13.5f, barY + 0.5f, nonNegative (w - 27.0f), barH - 1.0f }, 4.0f, 1.0f,
                    withAlphaByte (electricBlue, 0x33));

    if (levelMode)
    {
        // The L bar covers this area entirely, so the level meters need no scale ticks under it.
        const auto barAccent = accent.interpolatedWith (electricCyan, 0.2f);
        // The bar gets its level already mapped to a fraction. The hold goes in as dB, and
        // paintLevelBar maps it itself.
        paintLevelBar (g, { 13.0f, 31.0f, barW, 10.0f }, levelFraction (levels[0]), holds[0], clipLatched[0], "L",
                       barAccent);
        paintLevelBar (g, { 13.0f, 48.0f, barW, 10.0f }, levelFraction (levels[1]), holds[1], clipLatched[1], "R",
                       barAccent);

        g.setColour (text);
        g.setFont (uiFont (10.0f, false));
        // The readout shows the louder channel with one decimal, so before any input it reads
        // -100.0 dBFS.
        g.drawText (juce::String (std::max (levels[0], levels[1]), 1) + " dBFS",
                    Rectangle<float> (w - 96.0f, 7.0f, 83.0f, 18.0f), Justification::centredRight, false);
        return;
    }

    g.setColour (withAlphaByte (white, 0x09));
    // Nine ticks split the reduction bar into tenths, 1.5 dB each on the 15 dB scale. Each runs
    // from 3 px below the bar's top down to y 48.
    for (int k = 1; k <= 9; ++k)
    {
        const int x = juce::roundToInt (13.0f + (float) k * barW / 10.0f);
        g.fillRect (x, (int) barY + 3, 1, 48 - ((int) barY + 3));
    }
    // The reduction view draws its fill over the ticks, so they stay visible only past the fill.
    paintReduction (g, w);
}

void OrliskMeter::paintLevelBar (juce::Graphics& g, Rectangle<float> r, float fraction, float holdDb, bool clip,
                                 const juce::String& label, Colour barAccent) const
{
    fillRounded (g, r, 3.0f, Colour (0xff030713));
    // The gradient spans the whole track, so a segment's colour depends on its position, not on
    // the current level.
    fillRounded (g, r.withWidth (fraction * r.getWidth()), 3.0f,
                 gradient (r.getTopLeft(), r.getTopRight(), { { 0.0, barAccent.darker (0.34f) }, { 1.0, barAccent } }));

    const float holdFraction = levelFraction (holdDb);
    g.setColour (barAccent.brighter (0.38f));
    // The marker is 1.4 px wide, centred on the hold's position; a hold at the floor sits on the
    // bar's left edge.
    g.fillRect (Rectangle<float> (r.getX() + holdFraction * r.getWidth() - 0.7f, r.getY(), 1.4f, r.getHeight()));

    g.setColour (mutedText);
    g.setFont (uiFont (7.6f, true));
    // The channel letter sits in the margin left of the bar, on the bar's top edge rounded to a
    // whole pixel.
    g.drawText (label, Rectangle<float> (2.0f, (float) juce::roundToInt (r.getY()) - 1.0f, 10.0f, 10.0f),
                Justification::centred, false);

    fillEllipse (g, { r.getRight() - 7.0f, r.getY() + 1.5f, 6.0f, 6.0f },
                 clip ? Colour (0xffff4e57) : border.darker (0.2f));
}

void OrliskMeter::paintReduction (juce::Graphics& g, float w) const
{
    const float barW = nonNegative (w - 26.0f);
    // The fill is the reduction's share of 15 dB, clamped to 0..1, so 3 dB fills 20%.
    const float f = juce::jlimit (0.0f, 1.0f, levels[0] / reductionRangeDb);
    const auto barAccent = accent.interpolatedWith (electricCyan, 0.22f);

    // The halo, 2 px wider than the fill on each side, is drawn only once the fill is more than a
    // sliver.
    if (f > 0.002f)
        fillRounded (g, { 11.0f, 33.0f, f * barW + 4.0f, 21.0f }, 6.0f, withAlphaByte (barAccent, 0x29));
    fillRounded (
        g, { 13.0f, 36.0f, f * barW, 15.0f }, 4.0f,
        gradient ({ 13.0f, 36.0f }, { 13.0f + barW, 36.0f }, { { 0.0, barAccent.darker (0.3f) }, { 1.0, barAccent } }));
    // The highlight runs from x 16 to 3 px short of the fill's end, so it is drawn only once the
    // fill is long enough to hold it.
    if (f > 0.02f)
        line (g, 16.0f, 38.0f, 13.0f + f * barW - 3.0f, 38.0f, 1.0f, withAlphaByte (white, 0x33));

    g.setColour (text);
    g.setFont (uiFont (11.0f, false));
    g.drawText (juce::String (levels[0], 1) + " dB", Rectangle<float> (w - 92.0f, 7.0f, 79.0f, 18.0f),
                Justification::centredRight, false);

    // Correlation: +1 (mono) at the left end, -1 at the right end.
    const float scaleW = w - 160.0f;
    fillRounded (g, { 80.0f, 58.0f, nonNegative (scaleW), 5.0f }, 2.0f, Colour (0xff030713));
    g.setColour (border);
    // This mark at the middle of the scale stands for zero correlation.
    g.fillRect (juce::roundToInt (80.0f + scaleW / 2.0f), 56, 1, 9);

    const float correlation = juce::jlimit (-1.0f, 1.0f, levels[1]);
    // A correlation of +1 lands at x 80, 0 at the middle and -1 at 80 + scaleW. With scaleW 200, a
    // correlation of 0.5 sits at 80 + 0.5 × 100 = 130.
    const float x = 80.0f + (1.0f - correlation) * scaleW / 2.0f;
    // The dot turns red for negative correlation and teal for zero or above.
    fillEllipse (g, { x - 3.0f, 57.0f, 6.0f, 6.0f }, correlation < 0.0f ? Colour (0xffff6a63) : Colour (0xff42d2c8));

    g.setColour (mutedText);
    g.setFont (uiFont (7.2f, true));
    g.drawText ("MONO", Rectangle<float> (34.0f, 54.0f, 40.0f, 13.0f), Justification::centredRight, false);
    g.drawText ("STEREO", Rectangle<float> (w - 75.0f, 54.0f, 42.0f, 13.0f), Justification::centredLeft, false);
}

int glueSegmentsLit (float reductionDb) noexcept
{
    // The negated test makes NaN light nothing too; anything under 0.25 dB counts as no reduction.
    if (! (reductionDb >= 0.25f))
        return 0;
    // Rounds up to whole dB and clamps to 1..4. So 0.3 dB lights one lamp, 2.1 dB lights three,
    // and 10 dB lights all four.
    return juce::jlimit (1, 4, (int) std::ceil (reductionDb));
}

void OrliskGlueMeter::setReductionDb (float db)
{
    // Near-equal values are ignored, so a steady reduction fed every tick causes no repaints.
    if (juce::approximatelyEqual (db, reductionDb))
        return;
    reductionDb = db;
    repaint();
}

void OrliskGlueMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const float v = reductionDb;

    g.setColour (mutedText);
    g.setFont (uiFont (7.8f, true).withExtraKerningFactor (0.07f));
    g.drawText ("GLUE REDUCTION", Rectangle<float> (1.0f, 0.0f, nonNegative (w - 66.0f), 12.0f),
                Justification::centredLeft, true);
    g.setColour (withAlphaByte (text, 0xd1));
    g.setFont (uiFont (8.2f, true));
    g.drawText (juce::String (v, 1) + " dB", Rectangle<float> (w - 62.0f, 0.0f, 61.0f, 12.0f),
                Justification::centredRight, false);

    fillRounded (g, { 0.0f, 14.0f, w, 18.0f }, 4.0f, Colour (0xe0000000));
    outlineRounded (g, { 0.6f, 14.6f, nonNegative (w - 1.2f), 16.8f }, 3.5f, 0.8f, withAlphaByte (white, 0x16));
    line (g, 5.0f, 16.0f, w - 5.0f, 16.0f, 1.2f, Colour (0xeb000000));

    // The segment width fits four segments and three 5 px gaps inside a 6 px margin on each side.
    // A width of 100 gives (88 - 15) / 4 = 18.25.
    const float s = (nonNegative (w - 12.0f) - 15.0f) / 4.0f;
    const int n = glueSegmentsLit (v);
    for (int i = 0; i < 4; ++i)
    {
        const float x = 6.0f + (float) i * (s + 5.0f);
        // A dark socket 0.8 px larger than the segment is drawn under every lamp, lit or not.
        fillRounded (g, { x - 0.8f, 18.2f, s + 1.6f, 9.6f }, 1.8f, Colour (0xff020303));

        // Lamps light from the left, so n lit lamps are segments 0 to n - 1.
        const bool lit = i < n;
        Colour outline;
        int topAlpha;
        if (lit)
        {
            // From amber towards red as the reduction deepens.
            const auto c = amber.interpolatedWith (Colour (0xffff5147), (float) i / 3.0f);
            // A translucent glow reaching 2.4 px beyond the lit lamp.
            fillRounded (g, { x - 2.4f, 16.2f, s + 4.8f, 13.6f }, 3.2f, withAlphaByte (c, 0x47));
            fillRounded (
                g, { x, 19.0f, s, 8.0f }, 1.4f,
                gradient ({ x, 19.0f }, { x + s, 27.0f }, { { 0.0, c.brighter (0.42f) }, { 1.0, c.darker (0.18f) } }));
            outline = withAlphaByte (c, 0x8c);
            topAlpha = 0x57;
        }
        else
        {
            fillRounded (
                g, { x, 19.0f, s, 8.0f }, 1.4f,
                gradient (
                    { x, 19.0f }, { x + s, 27.0f },
                    { { 0.0, Colour (0xff17191a) }, { 0.3, Colour (0xff0d0f10) }, { 1.0, Colour (0xff050606) } }));
            outline = Colour (0x9e3a3d3f);
            topAlpha = 0x09;
        }
        outlineRounded (g, { x + 0.4f, 19.4f, s - 0.8f, 7.2f }, 1.2f, 0.7f, outline);
        line (g, x + 1.0f, 20.0f, x + s - 1.0f, 20.0f, 0.7f, withAlphaByte (white, topAlpha));
    }
}

int gateGlowAlpha (float reductionDb) noexcept
{
    // The negated test sends NaN to 0. The threshold matches isActive, so the glow appears exactly
    // when the lamp is lit.
    if (! (reductionDb > 0.25f))
        return 0;
    // Opacity rises linearly from 0.14 towards 0.38 at 12 dB and stays there. For 6 dB it is 0.14
    // + 0.12 = 0.26, which becomes 66.
    const float a = 0.14f + 0.24f * std::min (reductionDb / 12.0f, 1.0f);
    if (a <= 0.0f)
        return 0;
    if (a >= 1.0f)
        return 0xff;
    return juce::roundToInt (255.0f * a);
}

void OrliskGateIndicator::setReductionDb (float db)
{
    // Near-equal values are ignored, so a steady gate fed every tick causes no repaints.
    if (juce::approximatelyEqual (db, reductionDb))
        return;
    reductionDb = db;
    repaint();
}

void OrliskGateIndicator::paint (juce::Graphics& g)
{
    const Rectangle<float> lamp (3.0f, 4.0f, 8.0f, 8.0f);
    fillEllipse (g, { 1.5f, 3.5f, 11.0f, 11.0f }, Colour (0xd1000000));

    Colour outline;
    if (isActive())
    {
        // The glow is 16 px wide around the 8 px lamp, and its strength follows gateGlowAlpha, so
        // deeper gating shows a brighter halo.
        fillEllipse (g, { -1.0f, 0.0f, 16.0f, 16.0f }, withAlphaByte (amber, gateGlowAlpha (reductionDb)));
        fillEllipse (g, lamp,
                     gradient ({ 3.0f, 4.0f }, { 11.0f, 12.0f },
                               { { 0.0, amber.brighter (0.45f) }, { 1.0, amber.darker (0.35f) } }));
        outline = amber.brighter (0.2f);
    }
    else
    {
        fillEllipse (g, lamp, Colour (0xff121516));
        outline = Colour (0xff404548);
    }
    outlineEllipse (g, lamp, 0.8f, outline);

    g.setColour (withAlphaByte (mutedText, 0xe6));
    g.setFont (uiFont (8.2f, true).withExtraKerningFactor (0.07f));
    g.drawText (caption, Rectangle<float> (16.0f, 0.0f, nonNegative ((float) getWidth() - 16.0f), (float) getHeight()),
                Justification::centredLeft, false);
}

OrliskTiltDisplay::OrliskTiltDisplay (Colour displayAccent, float fullScale)
    : accent (displayAccent), fullScaleDb (fullScale)
{
    // The display is for reading only, so clicks pass through it.
    setInterceptsMouseClicks (false, false);
}

void OrliskTiltDisplay::setTiltDb (float db)
{
    // Near-equal values are ignored, so an unchanged tilt causes no repaint.
    if (juce::approximatelyEqual (db, tiltDb))
        return;
    tiltDb = db;
    repaint();
}

std::pair<juce::Point<float>, juce::Point<float>> OrliskTiltDisplay::curveEnds (float width, float height, float t,
                                                                               float fullScale)
{
    // The curve lives inside a 7.5 px inset at the sides and 5.5 px at top and bottom; cy is that
    // area's vertical middle.
    const float iw = nonNegative (width - 15.0f);
    const float ih = nonNegative (height - 11.0f);
    const float cy = 5.5f + ih / 2.0f;
    // A positive tilt lowers the left end a little and raises the right end more.
    return { { 7.5f, cy + 2.2f * t / fullScale }, { 7.5f + iw, cy - 5.0f * t / fullScale } };
}

void OrliskTiltDisplay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const Rectangle<float> frame (0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f));

    g.setGradientFill (diagonal (frame, { { 0.0, Colour (0xff0b111e) }, { 1.0, Colour (0xff151e30) } }));
    g.fillRect (frame);
    g.setColour (Colour (0xb860708b));
    g.drawRect (frame, 1.0f);

    const float iw = nonNegative (w - 15.0f);
    const float cy = 5.5f + nonNegative (h - 11.0f) / 2.0f;
    // The zero-tilt guide line is drawn only when there is width for it.
    if (iw > 0.0f)
    {
        g.setColour (withAlphaByte (white, 0x1a));
        g.fillRect (Rectangle<float> (7.0f, (float) juce::roundToInt (cy), iw, 1.0f));
    }

    const auto [start, end] = curveEnds (w, h, tiltDb, fullScaleDb);
    juce::Path curve;
    curve.startNewSubPath (start);
    // Control points at 32% and 68% of the width, at the two ends' heights, keep both ends flat
    // and join them with an S.
    curve.cubicTo ({ 7.5f + 0.32f * iw, start.y }, { 7.5f + 0.68f * iw, end.y }, end);

    g.setColour (withAlphaByte (accent, 0x2e));
    // A wide faint stroke under a thin bright one gives the curve a glow.
    g.strokePath (curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour (accent.brighter (0.12f));
    g.strokePath (curve, juce::PathStrokeType (1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // A white dot marks the right-hand end.
    fillEllipse (g, circle (end, 3.2f), withAlphaByte (white, 0xb8));
}
} // namespace orlisk::ui
