#include "PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/Drawing.h"
#include "editor/EditorPainting.h"
#include "editor/EditorSettings.h"
#include "editor/UiFonts.h"

#include <cmath>

using orlisk::Param;
using namespace orlisk::palette;
using namespace orlisk::ui::draw;
using orlisk::ui::uiFont;

namespace orlisk::ui
{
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
            const float v = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b) * c.getFloatAlpha();
            const int alpha = v <= 0.0f ? 0 : (v >= 1.0f ? 0xff : juce::roundToInt (255.0f * v));
            pixels.setPixelColour (x, y, juce::Colours::white.withAlpha ((juce::uint8) alpha));
        }
    }
    return logo;
}
} // namespace orlisk::ui

namespace
{
struct SectionCard
{
    const char* title;
    juce::Rectangle<int> bounds;
    juce::Colour accent;
};

const SectionCard sectionCards[] {
    { "1  INPUT + DE-ESS", { 18, 112, 180, 610 }, cyan }, { "2  COMPRESS + GATE", { 206, 112, 204, 610 }, amber },
    { "3  MAGIC EQ", { 418, 112, 204, 610 }, purple },    { "4  SPACE", { 630, 112, 204, 610 }, lime },
    { "5  WIDTH", { 842, 112, 172, 610 }, teal },         { "6  DENSITY", { 1022, 112, 224, 610 }, magenta },
    { "7  OUTPUT", { 1254, 112, 140, 610 }, green },
};

struct Caption
{
    const char* text;
    juce::Rectangle<float> area;
};

const Caption knobCaptions[] {
    { "INPUT GAIN", { 31, 164, 154, 20 } }, { "DE-ESSER", { 31, 485, 154, 20 } },
    { "COMPRESS", { 224, 164, 166, 20 } },  { "MAKEUP", { 238, 487, 138, 20 } },
    { "PRESENCE", { 437, 164, 166, 20 } },  { "ROOM", { 649, 164, 166, 20 } },
    { "SPREAD", { 856, 164, 144, 20 } },    { "COLOR", { 1029, 164, 101, 20 } },
    { "GLUE", { 1138, 164, 101, 20 } },     { "OUTPUT", { 1262, 164, 124, 20 } },
};

const Caption groupCaptions[] {
    { "LOW CUT", { 30, 404, 156, 12 } },          { "5-8 kHz  /  MAX 10 dB", { 30, 700, 156, 18 } },
    { "BROADCAST FIT", { 432, 520, 176, 14 } },   { "ROOM MODE", { 645, 404, 174, 12 } },
    { "ROOM TILT", { 645, 520, 174, 14 } },       { "FILTERED WET  /  MONO-SAFE LOWS", { 849, 466, 158, 34 } },
    { "WIDTH TILT", { 849, 520, 158, 14 } },      { "CHARACTER MATRIX", { 1032, 448, 204, 17 } },
    { "SAFETY CEILING", { 1262, 520, 124, 14 } },
};
} // namespace

void HalvernOrliskAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale (uiScale));
    const juce::Rectangle<float> all (0.0f, 0.0f, (float) orlisk::editor::baseWidth,
                                      (float) orlisk::editor::baseHeight);

    g.setGradientFill (
        gradient ({ 0.0f, 0.0f }, { 0.0f, 900.0f }, { { 0.0, juce::Colour (0xff26292c) }, { 1.0, graphite } }));
    g.fillRect (all);

    g.setGradientFill (gradient ({ 0.0f, 0.0f }, { 1412.0f, 92.0f },
                                 { { 0.0, juce::Colour (0xff33373a) }, { 1.0, juce::Colour (0xff090a0b) } }));
    g.fillRect (0.0f, 0.0f, 1412.0f, 92.0f);
    g.setColour (border);
    g.fillRect (0.0f, 91.0f, 1412.0f, 1.0f);

    if (logoImage.isValid())
    {
        const auto source = orlisk::ui::logoSymbolArea.getIntersection (logoImage.getBounds());
        g.setColour (white);
        g.drawImage (logoImage, 17, 13, 62, 62, source.getX(), source.getY(), source.getWidth(), source.getHeight());
    }

    g.setColour (text);
    g.setFont (uiFont (25.0f, true).withExtraKerningFactor (0.035f));
    g.drawText ("ORLISK", juce::Rectangle<float> (87, 17, 250, 30), juce::Justification::centredLeft, true);
    g.setColour (mutedText);
    g.setFont (uiFont (9.7f, true).withExtraKerningFactor (0.075f));
    g.drawText ("BROADCAST VOICE PROCESSOR  /  v" JucePlugin_VersionString " beta",
                juce::Rectangle<float> (88, 49, 300, 18), juce::Justification::centredLeft, true);
    g.setFont (uiFont (9.5f, true));
    g.drawText ("FACTORY + USER PRESETS", juce::Rectangle<float> (540, 12, 330, 14), juce::Justification::centred,
                true);
    g.drawText ("UI SCALE", juce::Rectangle<float> (965, 12, 102, 14), juce::Justification::centred, true);
    g.drawText ("OVERSAMPLING", juce::Rectangle<float> (1136, 12, 152, 14), juce::Justification::centred, true);

    const Param switches[] { Param::compressEnabled, Param::eqEnabled, Param::spaceEnabled, Param::microShift,
                             Param::densityEnabled };
    for (size_t i = 0; i < std::size (sectionCards); ++i)
    {
        const auto& card = sectionCards[i];
        const bool on = i == 0 || i == 6 || rawValue (switches[i - 1]) >= 0.5f;
        const auto r = card.bounds.toFloat();
        const auto tint = card.accent.withMultipliedSaturation (0.7f);

        fillRounded (g, r, 8.0f,
                     diagonal (r, { { 0.0, panelTop.brighter (0.08f) },
                                    { 0.18, juce::Colour (0xff282c2f) },
                                    { 0.74, juce::Colour (0xff15181a) },
                                    { 1.0, panel } }));
        if (! on)
            fillRounded (g, r.reduced (1.0f), 7.0f, juce::Colour (0x3802050a));
        fillRounded (g, r.withHeight (3.0f), 2.0f, withAlphaByte (tint, on ? 0x7a : 0x29));
        outlineRounded (g, r.reduced (0.5f), 8.0f, 1.0f, border);

        g.setColour (withAlphaByte (text, on ? 0xff : 0x8f));
        g.setFont (uiFont (11.4f, true).withExtraKerningFactor (0.07f));
        g.drawFittedText (card.title, card.bounds.getX() + 14, card.bounds.getY(),
                          std::max (0, card.bounds.getWidth() - 56), 49, juce::Justification::centredLeft, 1, 0.82f);
        g.setColour (withAlphaByte (border, 0xd1));
        g.drawHorizontalLine (card.bounds.getY() + 49, (float) card.bounds.getX() + 12.0f,
                              (float) card.bounds.getRight() - 12.0f);
    }

    g.setColour (text);
    g.setFont (uiFont (10.3f, true).withExtraKerningFactor (0.065f));
    for (const auto& caption : knobCaptions)
        g.drawText (caption.text, caption.area, juce::Justification::centred, true);

    g.setColour (mutedText);
    g.setFont (uiFont (8.7f, true).withExtraKerningFactor (0.055f));
    for (const auto& caption : groupCaptions)
        g.drawText (caption.text, caption.area, juce::Justification::centred, true);
    g.drawText ("LEVELING", juce::Rectangle<float> (220, 700, 78, 18), juce::Justification::centredRight, true);
    g.fillEllipse (306.0f, 707.0f, 3.0f, 3.0f);
    g.drawText ("DENSITY", juce::Rectangle<float> (318, 700, 78, 18), juce::Justification::centredLeft, true);

    g.setColour (border);
    g.fillRect (18.0f, 736.0f, 1376.0f, 1.0f);
    g.setColour (withAlphaByte (mutedText, 0xb8));
    g.setFont (uiFont (9.5f, true));
    g.drawText ("HALVERN  /  BROADCAST AUDIO TOOLS", juce::Rectangle<float> (18, 859, 441, 20),
                juce::Justification::centred, true);
    g.drawText ("VOICE PROCESSING CONCEPT BY VELLGREN", juce::Rectangle<float> (381, 859, 650, 20),
                juce::Justification::centred, true);
}
