// SPDX-License-Identifier: GPL-3.0-or-later
#include "Picture.h"

#include "editor/Palette.h"
#include "editor/UiFonts.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace orlisk::render
{

void RenderTrace::prepare (juce::int64 numSamples, double rate)
{
    length = numSamples;
    sampleRate = rate;
    for (auto* wave : { &input, &output })
    {
        // low and high start at 0, so a column is always drawn across the centre line, even when
        // all its samples are positive.
        wave->low.assign (columns, 0.0f);
        wave->high.assign (columns, 0.0f);
        wave->sumOfSquares.assign (columns, 0.0);
        wave->count.assign (columns, 0);
    }
    // NaN marks a column with no leveler or gate reading yet; the limiter starts at 0 dB since
    // only its reductions are drawn.
    leveler.assign (columns, std::numeric_limits<float>::quiet_NaN());
    gate.assign (columns, std::numeric_limits<float>::quiet_NaN());
    limiter.assign (columns, 0.0f);
}

int RenderTrace::columnOf (juce::int64 position) const noexcept
{
    if (length <= 0)
        return 0;
    // Scales position onto the columns and clamps to the last one; before prepare, or for an empty
    // input, every position lands in column 0.
    return (int) juce::jlimit<juce::int64> (0, columns - 1, position * columns / length);
}

void RenderTrace::add (Wave& wave, const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                       juce::int64 position)
{
    // Whole runs of samples per column, so that a long file costs one min/max search per run.
    int done = 0;
    while (done < numSamples)
    {
        const auto at = position + done;
        const int column = columnOf (at);
        // columnEnd is the first sample that columnOf puts in the next column, i.e. ceil((column +
        // 1) * length / columns), and the last column runs to length.
        const auto columnEnd =
            column + 1 >= columns ? length : ((juce::int64) (column + 1) * length + columns - 1) / columns;
        // The run is at least 1 so the loop always advances, even past length where columnEnd - at
        // is not positive.
        const int run = (int) juce::jlimit<juce::int64> (1, numSamples - done, columnEnd - at);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float* samples = buffer.getReadPointer (ch, start + done);
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples, run);
            const auto c = (size_t) column;
            wave.low[c] = std::min (wave.low[c], range.getStart());
            wave.high[c] = std::max (wave.high[c], range.getEnd());
            double sum = 0.0;
            for (int i = 0; i < run; ++i)
                sum += (double) samples[i] * (double) samples[i];
            wave.sumOfSquares[c] += sum;
            // count grows once per channel, so the RMS drawn from it averages over all channels
            // together.
            wave.count[c] += run;
        }
        done += run;
    }
}

void RenderTrace::addInput (const juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 position)
{
    add (input, buffer, start, numSamples, position);
}

void RenderTrace::addOutput (const juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 position)
{
    add (output, buffer, start, numSamples, position);
}

void RenderTrace::addReduction (juce::int64 position, float levelerDb, float gateDb)
{
    // Readings outside the input, or made before prepare, are dropped.
    if (position < 0 || position > length || leveler.empty())
        return;
    const auto c = (size_t) columnOf (position);
    // A column keeps the largest reduction read inside it; the first reading replaces the NaN.
    leveler[c] = std::isnan (leveler[c]) ? levelerDb : std::max (leveler[c], levelerDb);
    gate[c] = std::isnan (gate[c]) ? gateDb : std::max (gate[c], gateDb);
}

void RenderTrace::addLimiter (const float* gains, int numSamples, juce::int64 position)
{
    if (limiter.empty())
        return;
    // Whole runs per column: the least gain of each.
    int done = 0;
    // Gains past the input's length are ignored.
    while (done < numSamples && position + done < length)
    {
        const auto at = position + done;
        const int column = columnOf (at);
        const auto columnEnd =
            column + 1 >= columns ? length : ((juce::int64) (column + 1) * length + columns - 1) / columns;
        const int run = (int) juce::jlimit<juce::int64> (1, numSamples - done, columnEnd - at);
        // Only gains under unity count, turned into a positive reduction: a least gain of 0.5
        // stores about 6.02 dB, and a gain of 0 stores 100 dB through the -100 floor.
        const float least = juce::FloatVectorOperations::findMinimum (gains + done, run);
        if (least < 1.0f)
            limiter[(size_t) column] = std::max (limiter[(size_t) column], -juce::Decibels::gainToDecibels (least, -100.0f));
        done += run;
    }
}

namespace
{
namespace pal = orlisk::palette;
using orlisk::ui::uiFont;

constexpr int pictureWidth = 1600;
constexpr int plotLeft = 96;
constexpr int plotWidth = RenderTrace::columns; // one column a pixel
constexpr int headerHeight = 118;
constexpr int waveHeight = 150;
constexpr int reductionHeight = 130;
constexpr int loudnessHeight = 230;
constexpr int gap = 34; // between panels, room for each panel's caption
constexpr int axisHeight = 46;
// 118 + 4 × 34 + 2 × 150 + 130 + 230 + 46 = 960 px: four gaps, one above each panel.
constexpr int pictureHeight =
    headerHeight + gap + waveHeight + gap + waveHeight + gap + reductionHeight + gap + loudnessHeight + axisHeight;

const juce::Colour inputColour = pal::amber;
const juce::Colour outputColour = pal::electricCyan;
const juce::Colour levelerColour = pal::blue;
const juce::Colour gateColour = pal::purple;
const juce::Colour limiterColour = pal::magenta;
const juce::Colour targetColour = pal::lime;
const juce::Colour ceilingColour = pal::coral;
const juce::Colour gridColour = pal::withAlphaByte (pal::border, 0x70);

// Half a pixel in, so a point lies at the centre of its column's pixel.
float columnX (int column) { return (float) (plotLeft + column) + 0.5f; }

float timeX (double seconds, const RenderTrace& trace)
{
    // A length of 0 uses 1 s so the division never runs by zero.
    const double total = trace.length > 0 ? (double) trace.length / trace.sampleRate : 1.0;
    return (float) plotLeft + (float) (seconds / total) * (float) plotWidth;
}

void caption (juce::Graphics& g, juce::Rectangle<int> plot, const juce::String& title, const juce::String& detail)
{
    // The caption sits in the 34 px gap above its panel, 26 px up.
    const auto line = juce::Rectangle<int> (plot.getX(), plot.getY() - 26, plot.getWidth(), 22);
    g.setFont (uiFont (13.0f, true).withExtraKerningFactor (0.08f));
    g.setColour (pal::text);
    g.drawText (title, line, juce::Justification::centredLeft);
    g.setFont (uiFont (13.0f, false));
    g.setColour (pal::mutedText);
    g.drawText (detail, line, juce::Justification::centredRight);
}

void panelBackground (juce::Graphics& g, juce::Rectangle<int> plot)
{
    g.setColour (pal::panel);
    g.fillRoundedRectangle (plot.toFloat().expanded (1.0f), 5.0f);
    g.setColour (pal::withAlphaByte (pal::border, 0xa0));
    g.drawRoundedRectangle (plot.toFloat().expanded (1.5f), 5.0f, 1.0f);
}

void axisLabel (juce::Graphics& g, float y, const juce::String& text)
{
    g.setFont (uiFont (12.0f, false));
    g.setColour (pal::mutedText);
    g.drawText (text, juce::Rectangle<float> (0.0f, y - 8.0f, (float) plotLeft - 12.0f, 16.0f),
                juce::Justification::centredRight);
}

// Whole pixels thick and on the pixel grid, so that a line is crisp rather than two faint rows.
void horizontalLine (juce::Graphics& g, juce::Rectangle<int> plot, float y, juce::Colour colour, bool dashed,
                     float thickness = 1.0f)
{
    // For thickness 1, y = 10.2 becomes round(9.7) + 0.5 = 10.5, the middle of pixel row 10; for
    // thickness 2 it becomes 9 + 1 = 10, covering rows 9 and 10 exactly.
    y = std::round (y - thickness * 0.5f) + thickness * 0.5f;
    g.setColour (colour);
    const juce::Line<float> line ((float) plot.getX(), y, (float) plot.getRight(), y);
    if (dashed)
    {
        const float dashes[] = { 7.0f, 5.0f };
        g.drawDashedLine (line, dashes, 2, thickness);
    }
    else
    {
        g.drawLine (line, thickness);
    }
}

// The time grid shared by every panel: a step that leaves at least ~90 px between labels.
double timeStep (double totalSeconds)
{
    // The first step whose label count, totalSeconds / step, fits plotWidth / 90 wins: if that
    // limit were 16, 300 s would skip 15 s (20 labels) and take 30 s (10 labels).
    const double steps[] = { 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    for (const double step : steps)
        if (totalSeconds / step <= (double) plotWidth / 90.0)
            return step;
    // Past every listed step, 7200 s is used whether it fits or not.
    return 7200.0;
}

juce::String secondsText (double seconds, double step)
{
    // Decimals follow the step: two under 0.1 s, one under 1 s, none otherwise.
    return juce::String (seconds, step < 1.0 ? (step < 0.1 ? 2 : 1) : 0) + " s";
}

void timeGrid (juce::Graphics& g, const RenderTrace& trace, juce::Rectangle<int> plot)
{
    const double total = (double) trace.length / trace.sampleRate;
    const double step = timeStep (total);
    g.setColour (gridColour);
    // Starts at the first step, since time 0 is the panel's left edge, and stops short of the end.
    for (int i = 1; i * step < total; ++i)
    {
        const float x = timeX (i * step, trace);
        g.drawVerticalLine (juce::roundToInt (x), (float) plot.getY(), (float) plot.getBottom());
    }
}

void waveform (juce::Graphics& g, const RenderTrace& trace, const RenderTrace::Wave& wave, juce::Rectangle<int> plot,
               juce::Colour colour, const std::optional<float>& ceiling)
{
    panelBackground (g, plot);
    timeGrid (g, trace, plot);
    const float mid = (float) plot.getCentreY();
    const float half = (float) plot.getHeight() * 0.5f - 2.0f;
    // Amplitudes are clamped to ±1 and keep 2 px clear of the panel's top and bottom.
    auto yOf = [&] (float v) { return mid - juce::jlimit (-1.0f, 1.0f, v) * half; };

    for (const float level : { 0.5f, -0.5f })
        horizontalLine (g, plot, yOf (level), gridColour, false);
    horizontalLine (g, plot, mid, pal::withAlphaByte (pal::border, 0xc0), false);
    // The ±0.5 lines are labelled -6 since 20·log10(0.5) is about -6.02 dB; the outer labels move
    // 6 px inward to stay inside the panel.
    axisLabel (g, yOf (1.0f) + 6.0f, "0 dB");
    axisLabel (g, yOf (0.5f), "-6");
    axisLabel (g, mid, "-inf");
    axisLabel (g, yOf (-0.5f), "-6");
    axisLabel (g, yOf (-1.0f) - 6.0f, "0 dB");

    // Peaks in a quieter shade, the RMS of each column in the full colour inside them.
    for (int c = 0; c < RenderTrace::columns; ++c)
    {
        // A column with no samples draws nothing, which also keeps the RMS below from dividing by
        // zero.
        if (wave.count[(size_t) c] == 0)
            continue;
        const float x = (float) (plot.getX() + c);
        const float top = yOf (wave.high[(size_t) c]), bottom = yOf (wave.low[(size_t) c]);
        g.setColour (colour.withAlpha (0.45f));
        g.fillRect (x, top, 1.0f, std::max (1.0f, bottom - top));
        const float rms = (float) std::sqrt (wave.sumOfSquares[(size_t) c] / wave.count[(size_t) c]);
        g.setColour (colour.withAlpha (0.95f));
        // The RMS band is drawn symmetric about the centre, from +rms down to -rms.
        g.fillRect (x, yOf (rms), 1.0f, std::max (1.0f, yOf (-rms) - yOf (rms)));
    }

    if (ceiling)
    {
        // The ceiling in dBFS becomes a gain drawn on both sides: -1 dB gives about ±0.891.
        const float c = juce::Decibels::decibelsToGain (*ceiling);
        horizontalLine (g, plot, yOf (c), ceilingColour, true, 2.0f);
        horizontalLine (g, plot, yOf (-c), ceilingColour, true, 2.0f);
    }
}

// A polyline through the columns or curve points that have a value; gaps break it.
template <typename ValueAt> juce::Path curve (int count, ValueAt valueAt)
{
    juce::Path path;
    bool drawing = false;
    for (int i = 0; i < count; ++i)
    {
        // A missing value ends the current subpath, and the next value starts a new one.
        if (const auto point = valueAt (i))
        {
            if (drawing)
                path.lineTo (*point);
            else
                path.startNewSubPath (*point);
            drawing = true;
        }
        else
        {
            drawing = false;
        }
    }
    return path;
}

// The reduction readings, each column carrying the last reading on until the next block ends.
std::vector<float> filledForward (const std::vector<float>& values)
{
    // Columns before the first reading show 0 dB; a NaN column repeats the last reading before it.
    std::vector<float> filled (values.size(), 0.0f);
    float last = 0.0f;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! std::isnan (values[i]))
            last = values[i];
        filled[i] = last;
    }
    return filled;
}

void reductions (juce::Graphics& g, const RenderTrace& trace, juce::Rectangle<int> plot)
{
    panelBackground (g, plot);
    timeGrid (g, trace, plot);
    const auto leveler = filledForward (trace.leveler);
    const auto gate = filledForward (trace.gate);
    float most = 0.0f;
    for (size_t i = 0; i < leveler.size(); ++i)
        most = std::max ({ most, leveler[i], gate[i], trace.limiter[i] });
    // The scale is at least 12 dB, otherwise rounded up to a multiple of 6: a most of 14 dB gives
    // 18.
    const float range = most <= 12.0f ? 12.0f : std::ceil (most / 6.0f) * 6.0f;
    auto yOf = [&] (float db) {
        // 0 dB at the top and deeper reductions lower down, with a 1 px margin at each end.
        return (float) plot.getY() + 1.0f + juce::jlimit (0.0f, 1.0f, db / range) * ((float) plot.getHeight() - 2.0f);
    };

    const float step = range <= 12.0f ? 3.0f : 6.0f;
    for (float db = step; db < range; db += step)
        horizontalLine (g, plot, yOf (db), gridColour, false);
    // Labels follow every grid step up to a 24 dB range and every other one above it: a 30 dB
    // range labels 0, 12 and 24.
    for (float db = 0.0f; db <= range; db += range <= 24.0f ? step : step * 2.0f)
        axisLabel (g, juce::jlimit (yOf (0.0f) + 6.0f, yOf (range) - 6.0f, yOf (db)),
                   db == 0.0f ? "0 dB" : "-" + juce::String ((int) db));

    // The leveler as a filled area hanging from 0 dB, the gate as a line over it.
    juce::Path area;
    // The area starts at 0 dB, follows the leveler across every column, and closes back up at the
    // last one.
    area.startNewSubPath (columnX (0), yOf (0.0f));
    for (int c = 0; c < RenderTrace::columns; ++c)
        area.lineTo (columnX (c), yOf (leveler[(size_t) c]));
    area.lineTo (columnX (RenderTrace::columns - 1), yOf (0.0f));
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient (levelerColour.withAlpha (0.25f), 0.0f, (float) plot.getY(),
                                             levelerColour.withAlpha (0.7f), 0.0f, (float) plot.getBottom(), false));
    g.fillPath (area);
    const auto levelerLine = curve (RenderTrace::columns, [&] (int c) {
        return std::optional<juce::Point<float>> ({ columnX (c), yOf (leveler[(size_t) c]) });
    });
    g.setColour (levelerColour);
    g.strokePath (levelerLine, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved));
    // The gate only where it acts, so that an idle gate does not draw over the panel's top edge.
    auto gateActs = [&] (int c) { return c >= 0 && c < RenderTrace::columns && gate[(size_t) c] > 0.05f; };
    const auto gateLine = curve (RenderTrace::columns, [&] (int c) -> std::optional<juce::Point<float>> {
        // A column next to an acting one is kept too, so the line climbs from 0 dB and falls back
        // instead of starting mid-air.
        if (! gateActs (c - 1) && ! gateActs (c) && ! gateActs (c + 1))
            return std::nullopt;
        return juce::Point<float> (columnX (c), yOf (gate[(size_t) c]));
    });
    g.setColour (gateColour);
    g.strokePath (gateLine, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved));

    // The limiter as bars from 0 dB where it took the peaks down: short and sparse, as it should be.
    g.setColour (limiterColour);
    for (int c = 0; c < RenderTrace::columns; ++c)
        if (const float db = trace.limiter[(size_t) c]; db > 0.05f)
            g.fillRect (columnX (c) - 0.5f, yOf (0.0f), 1.0f, std::max (1.0f, yOf (db) - yOf (0.0f)));
}

void loudnessCurves (juce::Graphics& g, const RenderTrace& trace, const RenderSummary& summary,
                     juce::Rectangle<int> plot)
{
    panelBackground (g, plot);
    timeGrid (g, trace, plot);

    // A 36 LU window whose top clears the loudest reading and the target.
    double loudest = -60.0;
    // loudest never goes below -60 LUFS, even with no readings at all.
    for (const auto* points : { &trace.inputShortTerm, &trace.outputShortTerm })
        for (const auto& p : *points)
            if (p)
                loudest = std::max (loudest, *p);
    if (summary.targetLufs)
        loudest = std::max (loudest, *summary.targetLufs);
    // loudest -14 gives ceil(-11 / 6) × 6 = -6 at the top and -42 at the bottom; loudest -2 would
    // give 6, capped to 0.
    const double top = std::min (0.0, std::ceil ((loudest + 3.0) / 6.0) * 6.0);
    const double bottom = top - 36.0;
    auto yOf = [&] (double lufs) {
        return (float) plot.getY() + 1.0f
               + (float) ((top - juce::jlimit (bottom, top, lufs)) / (top - bottom))
                     * ((float) plot.getHeight() - 2.0f);
    };
    for (double l = top - 6.0; l > bottom; l -= 6.0)
        horizontalLine (g, plot, yOf (l), gridColour, false);
    // Unlike the grid lines, the labels include both the top and the bottom; the top one carries
    // the unit.
    for (double l = top; l >= bottom; l -= 6.0)
        axisLabel (g, juce::jlimit (yOf (top) + 6.0f, yOf (bottom) - 6.0f, yOf (l)),
                   juce::String ((int) l) + (l == top ? " LUFS" : ""));

    const double total = (double) trace.length / trace.sampleRate;
    auto draw = [&] (const std::vector<std::optional<double>>& points, juce::Colour colour, float thickness) {
        const auto path = curve ((int) points.size(), [&] (int i) -> std::optional<juce::Point<float>> {
            // Point i is placed at the end of its window, (i + 1) steps in; points after the
            // input's end are left out.
            const double t = (i + 1) * LoudnessMeter::stepSeconds;
            if (! points[(size_t) i] || t > total + 1.0e-9)
                return std::nullopt;
            return juce::Point<float> (timeX (t, trace), yOf (*points[(size_t) i]));
        });
        g.setColour (colour);
        g.strokePath (path,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    draw (trace.inputShortTerm, inputColour.withAlpha (0.85f), 1.6f);
    draw (trace.outputShortTerm, outputColour, 2.2f);

    if (summary.targetLufs)
    {
        const float y = yOf (*summary.targetLufs);
        horizontalLine (g, plot, y, targetColour, true, 2.0f);
        // The label on a patch of the panel, so that a curve running through it does not hide it.
        const auto label = "target " + juce::String (*summary.targetLufs, 1) + " LUFS";
        g.setFont (uiFont (12.0f, true));
        // The label box is as wide as the text plus 12 px of padding, set right-aligned just above
        // the dashed line.
        const float width = (float) g.getCurrentFont().getStringWidth (label) + 12.0f;
        const juce::Rectangle<float> box ((float) plot.getRight() - width - 8.0f, y - 22.0f, width, 17.0f);
        g.setColour (pal::panel.withAlpha (0.9f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (targetColour);
        g.drawText (label, box, juce::Justification::centred);
    }
}

void timeAxis (juce::Graphics& g, const RenderTrace& trace, int y)
{
    const double total = (double) trace.length / trace.sampleRate;
    const double step = timeStep (total);
    g.setFont (uiFont (12.0f, false));
    g.setColour (pal::mutedText);
    // The 1e-9 slack keeps the final label when total is a whole number of steps and rounding
    // lands i · step just past it.
    for (int i = 0; i * step <= total + 1.0e-9; ++i)
    {
        const float x = timeX (i * step, trace);
        g.drawVerticalLine (juce::roundToInt (x), (float) y, (float) y + 5.0f);
        const auto label = secondsText (i * step, step);
        auto box = juce::Rectangle<float> (x - 40.0f, (float) y + 7.0f, 80.0f, 16.0f);
        auto justification = juce::Justification::centred;
        // The first label is left-aligned from its tick rather than centred on it.
        if (i == 0)
        {
            box.setX (x);
            justification = juce::Justification::centredLeft;
        }
        g.drawText (label, box, justification);
    }
}

void legendEntry (juce::Graphics& g, int& x, int y, juce::Colour colour, const juce::String& text, bool dashed)
{
    if (dashed)
    {
        const float dashes[] = { 5.0f, 3.0f };
        g.setColour (colour);
        g.drawDashedLine ({ (float) x, (float) y + 8.0f, (float) x + 18.0f, (float) y + 8.0f }, dashes, 2, 2.0f);
    }
    else
    {
        g.setColour (colour);
        g.fillRoundedRectangle ((float) x, (float) y + 4.0f, 18.0f, 8.0f, 2.0f);
    }
    g.setFont (uiFont (13.0f, false));
    g.setColour (pal::text);
    const int width = g.getCurrentFont().getStringWidth (text);
    g.drawText (text, x + 24, y, width + 4, 16, juce::Justification::centredLeft);
    // Moves x past the 18 px swatch and its 6 px gap, the text, and 22 px before the next entry.
    x += 24 + width + 22;
}

void header (juce::Graphics& g, const RenderSummary& s)
{
    g.setFont (uiFont (22.0f, true).withExtraKerningFactor (0.04f));
    g.setColour (pal::text);
    g.drawText ("ORLISK", plotLeft, 20, 120, 28, juce::Justification::centredLeft);
    g.setFont (uiFont (22.0f, false));
    g.setColour (pal::mutedText);
    g.drawText (s.input.getFileName() + "  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + "  "
                    + s.output.getFileName(),
                plotLeft + 112, 20, plotWidth - 112, 28, juce::Justification::centredLeft);

    // What a producer checks first: loudness and peaks, in and out.
    const auto line = "in " + formatLufs (s.inputLoudness.integratedLufs) + ", "
                      + juce::String (s.inputLoudness.truePeakDbtp, 1) + " dBTP     out "
                      + formatLufs (s.outputLoudness.integratedLufs) + ", "
                      + juce::String (s.outputLoudness.truePeakDbtp, 1) + " dBTP, range "
                      + juce::String (s.outputLoudness.rangeLu, 1) + " LU     " + juce::String (s.durationSeconds, 1)
                      + " s at " + juce::String (juce::roundToInt (s.sampleRate)) + " Hz";
    g.setFont (uiFont (14.0f, false));
    g.setColour (pal::text);
    g.drawText (line, plotLeft, 52, plotWidth, 20, juce::Justification::centredLeft);

    int x = plotLeft;
    const int y = 84;
    legendEntry (g, x, y, inputColour, "input", false);
    legendEntry (g, x, y, outputColour, "output", false);
    legendEntry (g, x, y, levelerColour, "leveler", false);
    legendEntry (g, x, y, gateColour, "gate", false);
    if (s.limiterUsed)
        legendEntry (g, x, y, limiterColour, "true-peak limiter", false);
    legendEntry (g, x, y, ceilingColour, "ceiling " + juce::String (s.ceilingDbfs, 1) + " dBFS", true);
    if (s.targetLufs)
        legendEntry (g, x, y, targetColour, "target " + juce::String (*s.targetLufs, 1) + " LUFS", true);

    // The verdict, right-aligned on the figures' line, appears only when a target or a true-peak
    // limit was asked for.
    if (s.targetLufs || s.truePeakLimitDbtp)
    {
        juce::StringArray verdicts;
        if (s.targetLufs)
            verdicts.add (s.heldBackBy.isEmpty()
                              ? "target reached"
                              : (s.targetShortfallLu ? juce::String (*s.targetShortfallLu, 1) + " LU short of target"
                                                     : juce::String ("target not reached")));
        if (s.truePeakLimitDbtp)
            verdicts.add (s.truePeakOverDb > 0.0
                              ? "true peak over the limit by " + juce::String (s.truePeakOverDb, 2) + " dB"
                              : "true peak within " + juce::String (*s.truePeakLimitDbtp, 1) + " dBTP");
        // Coral when either verdict fails, green when every one given passes.
        const bool bad = ! s.heldBackBy.isEmpty() || s.truePeakOverDb > 0.0;
        g.setFont (uiFont (14.0f, true));
        g.setColour (bad ? pal::coral : pal::green);
        g.drawText (verdicts.joinIntoString ("  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  "),
                    plotLeft, 52, plotWidth, 20, juce::Justification::centredRight);
    }
}
} // namespace

juce::Image drawPicture (const RenderTrace& trace, const RenderSummary& summary)
{
    // A 1600 × 960 ARGB image, cleared before the gradient is drawn over it.
    juce::Image image (juce::Image::ARGB, pictureWidth, pictureHeight, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (pal::panelTop.darker (0.55f), 0.0f, 0.0f, pal::graphite, 0.0f,
                                             (float) pictureHeight, false));
    g.fillAll();

    header (g, summary);

    // The panels stack top to bottom with a gap above each; y ends at the loudness panel's bottom,
    // under which the time axis goes.
    int y = headerHeight + gap;
    const juce::Rectangle<int> inputPlot (plotLeft, y, plotWidth, waveHeight);
    y += waveHeight + gap;
    const juce::Rectangle<int> outputPlot (plotLeft, y, plotWidth, waveHeight);
    y += waveHeight + gap;
    const juce::Rectangle<int> reductionPlot (plotLeft, y, plotWidth, reductionHeight);
    y += reductionHeight + gap;
    const juce::Rectangle<int> loudnessPlot (plotLeft, y, plotWidth, loudnessHeight);
    y += loudnessHeight;

    caption (g, inputPlot, "INPUT", "peak " + juce::String (summary.inputPeakDbfs, 1) + " dBFS");
    // The input panel is drawn without a ceiling line; only the output shows one.
    waveform (g, trace, trace.input, inputPlot, inputColour, std::nullopt);
    caption (g, outputPlot, "OUTPUT",
             (summary.targetLufs ? "target gain " + signedDb (summary.targetGainDb, 1) + " dB   " : juce::String())
                 + "peak " + juce::String (summary.outputPeakDbfs, 1) + " dBFS");
    waveform (g, trace, trace.output, outputPlot, outputColour, summary.ceilingDbfs);
    caption (g, reductionPlot, "GAIN REDUCTION",
             summary.limiterUsed ? "leveler, gate and true-peak limiter (max " + juce::String (summary.limiterMaxReductionDb, 1)
                                       + " dB), dB"
                                 : juce::String ("leveler and gate, dB"));
    reductions (g, trace, reductionPlot);
    caption (g, loudnessPlot, "SHORT-TERM LOUDNESS",
             "in " + formatLufs (summary.inputLoudness.integratedLufs) + "   out "
                 + formatLufs (summary.outputLoudness.integratedLufs) + " integrated");
    loudnessCurves (g, trace, summary, loudnessPlot);
    timeAxis (g, trace, y + 3);
    return image;
}

bool writePicture (const RenderTrace& trace, const RenderSummary& summary, const juce::File& file)
{
    // One picture at a time: the glyph outlines of a face are shared by every thread.
    static std::mutex drawing;
    juce::MemoryOutputStream png;
    {
        // The lock covers only drawing and PNG encoding; writing the file happens after it is
        // released.
        const std::scoped_lock lock (drawing);
        const auto image = drawPicture (trace, summary);
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (image, png))
            return false;
    }
    // The PNG goes to a hidden file beside the target first, so the target is replaced only once
    // the write succeeded; a failure of either step returns false.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    return temp.getFile().replaceWithData (png.getData(), png.getDataSize()) && temp.overwriteTargetFileWithTemporary();
}

} // namespace orlisk::render
