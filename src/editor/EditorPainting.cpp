// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorPainting.h"

#include "core/PluginProcessor.h"
#include "editor/Drawing.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "editor/UiFonts.h"

#include <cmath>

using orlisk::Param;
using namespace orlisk::palette;
using namespace orlisk::ui::draw;
using orlisk::ui::uiFont;

namespace orlisk::ui
{
// Returns an empty image for an invalid input. Otherwise each pixel becomes white, with its alpha
// taken from that pixel's brightness.
juce::Image prepareLogo (const juce::Image& artwork)
{
    if (! artwork.isValid())
        return {};

    // A copy, so that the image cache's own never changes.
    auto logo = artwork.convertedToFormat (juce::Image::ARGB).createCopy();
    juce::Image::BitmapData pixels (logo, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
            // A weighted brightness, scaled by the pixel's own alpha; the weights sum to 1. For
            // example, opaque white gives v = 1, alpha 255; opaque black gives alpha 0; pure green
            // gives sqrt(0.691) ≈ 0.831, alpha 212.
            const float v = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) * c.getFloatAlpha();
            // Clamped to 0 to 255 before rounding.
            const int alpha = v <= 0.0f ? 0 : (v >= 1.0f ? 0xff : juce::roundToInt (255.0f * v));
            pixels.setPixelColour (x, y, juce::Colours::white.withAlpha ((juce::uint8) alpha));
        }
    }
    return logo;
}
} // namespace orlisk::ui

namespace
{
// All artwork coordinates are in a 1412 by 900 design space; paintArtwork scales them by the
// interface scale.
constexpr float designWidth = 1412.0f;

struct SectionCard
{
    const char* title;
    juce::Rectangle<int> bounds;
    juce::Colour accent;
    // Switch indices follow the order of SectionSwitches in paint: compress 0, EQ 1, space 2,
    // MicroShift 3 (the WIDTH card), density 4.
    int sectionSwitch; // index into the section switches; -1 for a section that is always on
};

// The processing chain from left to right; two spaces after each number.
const SectionCard sectionCards[] {
    { "1  INPUT + DE-ESS", { 18, 112, 180, 610 }, cyan, -1 },
    { "2  COMPRESS + GATE", { 206, 112, 204, 610 }, amber, 0 },
    { "3  MAGIC EQ", { 418, 112, 204, 610 }, purple, 1 },
    { "4  SPACE", { 630, 112, 204, 610 }, lime, 2 },
    { "5  WIDTH", { 842, 112, 172, 610 }, teal, 3 },
    { "6  DENSITY", { 1022, 112, 224, 610 }, magenta, 4 },
    { "7  OUTPUT", { 1254, 112, 140, 610 }, green, -1 },
};

struct Caption
{
    const char* text;
    juce::Rectangle<float> area;
    juce::Justification justification = juce::Justification::centred;
};

const Caption headerCaptions[] {
    { "FACTORY + USER PRESETS", { 540, 12, 330, 14 } },
    { "UI SCALE", { 965, 12, 102, 14 } },
    { "OVERSAMPLING", { 1136, 12, 152, 14 } },
};

const Caption knobCaptions[] {
    { "INPUT GAIN", { 31, 164, 154, 20 } }, { "DE-ESSER", { 31, 485, 154, 20 } },
    { "COMPRESS", { 224, 164, 166, 20 } },  { "MAKEUP", { 238, 490, 138, 20 } },
    { "PRESENCE", { 437, 164, 166, 20 } },  { "ROOM", { 649, 164, 166, 20 } },
    { "SPREAD", { 856, 164, 144, 20 } },    { "COLOR", { 1029, 164, 101, 20 } },
    { "GLUE", { 1138, 164, 101, 20 } },     { "OUTPUT", { 1262, 164, 124, 20 } },
};

const Caption groupCaptions[] {
    { "LOW CUT", { 30, 404, 156, 12 } },
    { "5-8 kHz  /  MAX 10 dB", { 30, 700, 156, 18 } },
    { "LEVELING", { 220, 700, 78, 18 }, juce::Justification::centredRight },
    { "DENSITY", { 318, 700, 78, 18 }, juce::Justification::centredLeft },
    { "DE-HUM", { 278, 404, 54, 16 } },
    { "BROADCAST FIT", { 432, 520, 176, 14 } },
    { "ROOM MODE", { 645, 404, 174, 12 } },
    { "ROOM TILT", { 645, 520, 174, 14 } },
    { "FILTERED WET  /  MONO-SAFE LOWS", { 849, 466, 158, 34 } },
    { "WIDTH TILT", { 849, 520, 158, 14 } },
    { "CHARACTER MATRIX", { 1032, 448, 204, 17 } },
    { "SAFETY CEILING", { 1262, 520, 124, 14 } },
};

// Between the footer's two readouts (Denoise's picture and the loudness), one above the other.
const Caption footerCaptions[] {
    { "HALVERN  /  BROADCAST AUDIO TOOLS", { 460, 843, 392, 18 } },
    { "VOICE PROCESSING CONCEPT BY VELLGREN", { 460, 861, 392, 18 } },
};

// A caption table: single lines, ended with an ellipsis when they do not fit.
template <size_t N> void drawCaptions (juce::Graphics& g, const Caption (&captions)[N])
{
    // The final true makes overlong text end in an ellipsis instead of being cut off.
    for (const auto& caption : captions)
        g.drawText (caption.text, caption.area, caption.justification, true);
}

// A slotted screw head with its drop shadow, d pixels across.
void drawMetalScrew (juce::Graphics& g, juce::Point<float> c, float d)
{
    const auto head = circle (c, d);
    // The shadow is the head shifted 0.8 right and 1.8 down, grown by 1.2.
    fillEllipse (g, head.translated (0.8f, 1.8f).expanded (1.2f), withAlphaByte (black, 0xb8));
    fillEllipse (g, head,
                 diagonal (head, { { 0.0, juce::Colour (0xff8b9093) },
                                   { 0.32, juce::Colour (0xff484c4f) },
                                   { 0.68, juce::Colour (0xff202326) },
                                   { 1.0, juce::Colour (0xff151719) } }));
    outlineEllipse (g, head.reduced (0.7f), 0.8f, withAlphaByte (white, 0x3d));

    // The slot leans at a slope of 0.32.
    const float dx = 0.28f * d, dy = 0.28f * 0.32f * d;
    line (g, c.x - dx, c.y + dy, c.x + dx, c.y - dy, std::max (0.095f * d, 1.0f), withAlphaByte (black, 0xdb));
    // A faint highlight 0.7 px above the slot.
    line (g, c.x - dx, c.y + dy - 0.7f, c.x + dx, c.y - dy - 0.7f, 0.7f, withAlphaByte (white, 0x1f));
}

void paintBackdrop (juce::Graphics& g)
{
    const juce::Rectangle<float> all (designWidth, 900.0f);
    // Three layers over the whole area: a dark vertical gradient, then a radial white glow from
    // (706, 40), then a faint radial cyan glow from (80, 280).
    g.setGradientFill (gradient ({ 0, 0 }, { 0, 900 }, { { 0.0, juce::Colour (0xff26292c) }, { 1.0, graphite } }));
    g.fillRect (all);
    g.setGradientFill (gradient ({ 706, 40 }, { 706, 600 },
                                 { { 0.0, withAlphaByte (white, 0x0b) }, { 1.0, juce::Colours::transparentBlack } },
                                 true));
    g.fillRect (all);
    g.setGradientFill (
        gradient ({ 80, 280 }, { 470, 510 },
                  { { 0.0, withAlphaByte (electricCyan, 0x08) }, { 1.0, juce::Colours::transparentBlack } }, true));
    g.fillRect (all);

    g.setColour (withAlphaByte (white, 0x03));
    // One-pixel lines every 4 px from y = 104 to 848.
    for (int y = 104; y <= 848; y += 4)
        g.fillRect (0, y, 1412, 1);

    // Speckles from fixed sequences, never a random generator: a partial repaint draws exactly
    // what was there before.
    for (int i = 0; i < 360; ++i)
    {
        // i % 5 sets the alpha to 1, 2, 3, 3 or 4. Every seventh speckle is blue, and widths are
        // 4, 2 or 1 px.
        const int alpha = juce::roundToInt (255.0 * (0.005 + 0.0025 * (i % 5)));
        g.setColour (withAlphaByte (i % 7 == 0 ? electricBlue : white, alpha));
        const int width = i % 11 == 0 ? 4 : (i % 4 == 0 ? 2 : 1);
        // For example, i = 0 lands at (31, 119) and i = 1 at (114, 166); y always stays between
        // 100 and 839.
        g.fillRect ((31 + 83 * i) % 1412, 100 + (19 + 47 * i) % 740, width, 1);
    }

    // The dark rounded layer and its outline are drawn last over the backdrop; the header is
    // painted over them.
    fillRounded (g, { 6, 9, 1400, 890 }, 12.0f, withAlphaByte (black, 0x99));
    outlineRounded (g, { 5.5f, 4.5f, 1401, 891 }, 12.0f, 1.2f, juce::Colour (0xff111315));
}

void paintHeader (juce::Graphics& g, const juce::Image& logo)
{
    g.setGradientFill (gradient ({ 0, 0 }, { designWidth, 92 },
                                 { { 0.0, juce::Colour (0xff33373a) }, { 1.0, juce::Colour (0xff090a0b) } }));
    g.fillRect (0.0f, 0.0f, designWidth, 92.0f);
    g.setColour (withAlphaByte (white, 0x0b));
    g.fillRect (0.0f, 1.0f, designWidth, 1.0f);
    g.setColour (border);
    g.fillRect (0.0f, 91.0f, designWidth, 1.0f);
    g.setColour (withAlphaByte (electricBlue, 0x29));
    g.fillRect (0.0f, 92.0f, designWidth, 1.0f);

    if (logo.isValid())
    {
        // Limiting the source to the logo's bounds keeps the draw from reading outside the image.
        const auto source = orlisk::ui::logoSymbolArea.getIntersection (logo.getBounds());
        const auto& target = orlisk::ui::headerLogoArea;
        g.setColour (white);
        g.drawImage (logo, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                     source.getY(), source.getWidth(), source.getHeight());
    }

    g.setColour (text);
    g.setFont (uiFont (25.0f, true).withExtraKerningFactor (0.035f));
    g.drawText ("ORLISK", juce::Rectangle<float> (87, 17, 250, 30), juce::Justification::centredLeft, true);
    g.setColour (mutedText);
    g.setFont (uiFont (9.7f, true).withExtraKerningFactor (0.075f));
    // The version macro is a string literal, so it joins this text when compiling.
    g.drawText ("BROADCAST VOICE PROCESSOR  /  v" JucePlugin_VersionString " beta",
                juce::Rectangle<float> (88, 49, 300, 18), juce::Justification::centredLeft, true);
    g.setFont (uiFont (9.5f, true));
    drawCaptions (g, headerCaptions);

    // Four screws, 13 px in from each corner of the design area.
    for (const auto& corner : { juce::Point<float> (13, 13), { 1399, 13 }, { 13, 887 }, { 1399, 887 } })
        drawMetalScrew (g, corner, 13.0f);
}

// One section card: shadow, rim, face, tint, grain, edges, the veil when switched off, accent
// strip, outline, screws, title and divider.
void paintCard (juce::Graphics& g, const SectionCard& card, int index, bool on)
{
    const auto r = card.bounds.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto tint = card.accent.withMultipliedSaturation (0.7f);
    const auto inner = juce::Rectangle<float> (x + 2, y + 2, w - 4, h - 4);

    // Five shadow layers, from k = 5 (grown 3.25, 8 px down, alpha 70) to k = 1 (grown 0.65, 4 px
    // down, alpha 14); they build up toward the card.
    for (int k = 5; k >= 1; --k)
        fillRounded (g, r.expanded (0.65f * (float) k).translated (0.0f, 3.0f + (float) k), 10.0f,
                     withAlphaByte (black, 14 * k));
    fillRounded (g, r.expanded (1.2f), 9.0f, juce::Colour (0xff070809));
    fillRounded (g, r, 8.0f,
                 diagonal (r, { { 0.0, panelTop.brighter (0.08f) },
                                { 0.18, juce::Colour (0xff282c2f) },
                                { 0.74, juce::Colour (0xff15181a) },
                                { 1.0, panel } }));
    fillRounded (
        g, inner, 7.0f,
        gradient ({ x + w / 2, y + 8 }, { x + w / 2, y + 205 },
                  { { 0.0, withAlphaByte (tint, on ? 0x12 : 0x05) }, { 1.0, juce::Colours::transparentBlack } }, true));

    // Grain marks from fixed sequences, different on every card.
    const float grainWidth = std::max (w - 18.0f, 1.0f), grainHeight = std::max (h - 72.0f, 1.0f);
    for (int j = 0; j < 20; ++j)
    {
        const int alpha = juce::roundToInt (255.0 * (0.01 + 0.003 * (j % 3)));
        g.setColour (withAlphaByte (j % 6 == 0 ? tint : white, alpha));
        // The card index shifts each sequence. For example, on card 0 (180 by 610), j = 1 lands 43
        // px across and 129 px down from the card's corner.
        g.fillRect (juce::Rectangle<float> (x + 8 + std::fmod ((float) (17 * index + 43 * j), grainWidth),
                                            y + 58 + std::fmod ((float) (29 * index + 71 * j), grainHeight),
                                            2.0f + (float) (j % 4), 0.65f));
    }

    outlineRounded (g, inner, 7.0f, 1.0f, withAlphaByte (white, 0x18));
    line (g, x + 7, y + h - 3, x + w - 7, y + h - 3, 1.5f, withAlphaByte (black, 0x57));
    line (g, x + w - 3, y + 8, x + w - 3, y + h - 8, 1.5f, withAlphaByte (black, 0x57));
    line (g, x + 3, y + 8, x + 3, y + h - 8, 1.0f, withAlphaByte (white, 0x08));

    // The veil comes before the accent strip, outline, screws and title, so those stay on top. The
    // title is dimmed on its own through its alpha.
    if (! on)
        fillRounded (g, r.reduced (1.0f), 7.0f, juce::Colour (0x3802050a));
    fillRounded (g, r.withHeight (3.0f), 2.0f, withAlphaByte (tint, on ? 0x7a : 0x29));
    outlineRounded (g, r.reduced (0.5f), 8.0f, 1.0f, border);
    drawMetalScrew (g, { x + 10, y + 10 }, 7.0f);
    drawMetalScrew (g, { x + w - 10, y + h - 10 }, 7.0f);

    const auto& b = card.bounds;
    g.setColour (withAlphaByte (text, on ? 0xff : 0x8f));
    g.setFont (uiFont (11.4f, true).withExtraKerningFactor (0.07f));
    // The title sits in the 49 px band above the divider. It keeps to one line, and may be
    // squeezed down to 82% width before being cut.
    g.drawFittedText (card.title, b.getX() + 14, b.getY(), std::max (0, b.getWidth() - 56), 49,
                      juce::Justification::centredLeft, 1, 0.82f);
    g.setColour (withAlphaByte (border, 0xd1));
    g.drawHorizontalLine (b.getY() + 49, (float) b.getX() + 12.0f, (float) b.getRight() - 12.0f);
}

void paintCaptions (juce::Graphics& g)
{
    g.setColour (text);
    g.setFont (uiFont (10.3f, true).withExtraKerningFactor (0.065f));
    drawCaptions (g, knobCaptions);

    g.setColour (mutedText);
    g.setFont (uiFont (8.7f, true).withExtraKerningFactor (0.055f));
    drawCaptions (g, groupCaptions);
    g.fillEllipse (306.0f, 707.0f, 3.0f, 3.0f); // between LEVELING and DENSITY
}

void paintFooter (juce::Graphics& g)
{
    g.setColour (border);
    g.fillRect (18.0f, 736.0f, 1376.0f, 1.0f);
    g.setColour (withAlphaByte (mutedText, 0xb8));
    g.setFont (uiFont (9.5f, true));
    drawCaptions (g, footerCaptions);
}
} // namespace

namespace orlisk::ui
{
void paintArtwork (juce::Graphics& g, float uiScale, const juce::Image& logo, const SectionSwitches& sectionsOn)
{
    // Every later draw goes through this scale, so the design coordinates map onto the scaled
    // editor.
    g.addTransform (juce::AffineTransform::scale (uiScale));

    paintBackdrop (g);
    paintHeader (g, logo);

    auto isOn = [&sectionsOn] (const SectionCard& card)
    { return card.sectionSwitch < 0 || sectionsOn[(size_t) card.sectionSwitch]; };

    for (size_t i = 0; i < std::size (sectionCards); ++i)
        paintCard (g, sectionCards[i], (int) i, isOn (sectionCards[i]));

    // Captions are drawn after the cards, so the first veil cannot cover them.
    paintCaptions (g);

    // A second, lighter veil over a switched-off card, so that its captions dim too.
    for (const auto& card : sectionCards)
        if (! isOn (card))
            fillRounded (g, card.bounds.toFloat().reduced (1.0f), 7.0f, juce::Colour (0x2902050a));

    // The footer comes after the veils and is never dimmed.
    paintFooter (g);
}
} // namespace orlisk::ui

void HalvernOrliskAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The switches are read afresh on every paint.
    auto on = [this] (Param p) { return rawValue (p) >= 0.5f; };
    const orlisk::ui::SectionSwitches switches { on (Param::compressEnabled), on (Param::eqEnabled),
                                                 on (Param::spaceEnabled), on (Param::microShift),
                                                 on (Param::densityEnabled) };
    orlisk::ui::paintArtwork (g, uiScale, logoImage, switches);
}
