// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrliskLookAndFeel.h"

#include "Drawing.h"
#include "Palette.h"
#include "UiFonts.h"

#include <cmath>

namespace orlisk::ui
{
using namespace orlisk::palette;
using namespace orlisk::ui::draw;
using juce::Colour;
using juce::MathConstants;
using juce::Rectangle;

namespace
{
// Reads a boolean from the component's property set under the given key. A missing property counts
// as false, so a widget gets the special drawing below ("sectionPower", "insetValue", "microKnob")
// only by setting its flag to true.
bool hasFlag (const juce::Component& c, const char* key)
{
    return static_cast<bool> (c.getProperties().getWithDefault (key, false));
}

// Angles run clockwise from straight up, in radians, as JUCE's rotary angles do, and screen y
// grows downward. For example, angle 0 gives (cx, cy - r) and angle pi/2 gives (cx + r, cy).
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// Both ends lie on the same angle, at fromRadius and toRadius from the centre. The offset moves
// both ends by the same amount, which is how the pointer's shadow copy is drawn displaced from the
// pointer itself.
void radialLine (juce::Graphics& g, juce::Point<float> centre, float fromRadius, float toRadius, float angle,
                 juce::Point<float> offset, float thickness, Colour c)
{
    const auto a = onCircle (centre, fromRadius, angle) + offset;
    const auto b = onCircle (centre, toRadius, angle) + offset;
    line (g, a.x, a.y, b.x, b.y, thickness, c);
}

// Uses the same clockwise-from-up convention as onCircle, so the arc angles line up with the LED
// and pointer angles. The final true starts a new sub-path, so the arc is never joined to other
// geometry.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                const juce::PathStrokeType& stroke, Colour c)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.setColour (c);
    g.strokePath (arc, stroke);
}

// Knob drop shadow: each layer is the knob grown by e and moved by (1.5, dy).
struct ShadowLayer
{
    // grow is how many pixels the knob square is expanded on every side. dy is how far the
    // expanded square is shifted down.
    float grow, dy;
    // An alpha byte from 0 to 255, applied to black.
    int alpha;
};
// Seven layers, each 1.35 px smaller, shifted 0.45 px less and slightly fainter than the one
// before. drawRotarySlider paints them largest first, so the smaller layers stack on top and the
// darkness builds up toward the knob's middle.
constexpr ShadowLayer knobShadow[] { { 9.45f, 8.15f, 0x36 }, { 8.1f, 7.7f, 0x2f },   { 6.75f, 7.25f, 0x29 },
                                     { 5.4f, 6.8f, 0x22 },   { 4.05f, 6.35f, 0x1c }, { 2.7f, 5.9f, 0x16 },
                                     { 1.35f, 5.45f, 0x0f } };
} // namespace

// Rounds the 0..1 proportion onto the LED indices, then clamps the result. With 17 LEDs, 0.5 gives
// lround(8.0) = 8, and 1.2 gives 19, which is clamped to 16.
int KnobGeometry::currentLed (double proportion) const noexcept
{
    return juce::jlimit (0, ledCount - 1, (int) std::lround (proportion * (ledCount - 1)));
}

// Insets the slider area by a margin (8 px for a micro knob, 14 px otherwise) and takes the
// largest square centred in it. For example, a 166 × 215 slider leaves 138 × 187, so D = 138: big,
// 64 knurl ticks, 31 LEDs, ledUnit 0.0145 × 138 = 2.001 and ledRadius 0.56 × 138 ≈ 77.3.
KnobGeometry knobGeometry (float x, float y, float width, float height, bool microKnob) noexcept
{
    const float m = microKnob ? 8.0f : 14.0f;
    const Rectangle<float> area (x + m, y + m, nonNegative (width - 2.0f * m), nonNegative (height - 2.0f * m));

    KnobGeometry k;
    k.diameter = std::min (area.getWidth(), area.getHeight());
    const float d = k.diameter;
    k.knob = Rectangle<float> (d, d).withCentre (area.getCentre());
    // big needs D strictly above 105. The tick and LED bands split at 82 and 118. For example, an
    // 84 × 102 slider gives area 56 × 74 and D = 56: 44 ticks and 17 LEDs, ledUnit 0.81 clamped up
    // to 1.15, and ledRadius 0.6 × 56 = 33.6.
    k.big = d > 105.0f;
    k.knurlTicks = d < 82.0f ? 44 : 64;
    k.ledCount = d < 82.0f ? 17 : (d < 118.0f ? 23 : 31);
    k.ledUnit = juce::jlimit (1.15f, 2.15f, 0.0145f * d);
    // Big knobs put their LEDs at 0.56 D, the same radius as the track arc drawn in
    // drawRotarySlider, so there the dots sit on the track. Smaller knobs use 0.6 D, just outside
    // it.
    k.ledRadius = (k.big ? 0.56f : 0.6f) * d;
    return k;
}

// Sets the colour IDs that the stock LookAndFeel_V4 drawing and the findColour calls below look
// up. These cover slider text boxes, combo boxes, popup menus, text buttons and tooltips, using
// palette colours plus a few fixed dark backgrounds.
OrliskLookAndFeel::OrliskLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, Colour (0xff080d18));
    setColour (juce::Slider::textBoxOutlineColourId, withAlphaByte (border, 0xd9));
    setColour (juce::ComboBox::backgroundColourId, Colour (0xff080e1b));
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, border);
    setColour (juce::PopupMenu::backgroundColourId, Colour (0xff0d1422));
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (blue, 0x8c));
    setColour (juce::TextButton::buttonColourId, Colour (0xff152137));
    setColour (juce::TextButton::buttonOnColourId, blue);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, white);
    setColour (juce::TooltipWindow::backgroundColourId, Colour (0xff10151b));
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, border);
}

OrliskLookAndFeel::~OrliskLookAndFeel() = default;

// Every font request is answered from its height and boldness alone; the requested typeface name
// and other style flags play no part in which face is returned.
juce::Typeface::Ptr OrliskLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return typefaceOf (interFaceFor (font.getHeight(), font.isBold()));
}

// Only fonts that still name the default sans-serif face are rebuilt; a font already set to a
// specific face passes through unchanged. Only height, horizontal scale and kerning are copied
// onto the new font, and boldness reaches it only through the face that getTypefaceForFont picks.
juce::Font OrliskLookAndFeel::withInterFace (const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font;

    return juce::Font (getTypefaceForFont (font))
        .withHeight (font.getHeight())
        .withHorizontalScale (font.getHorizontalScale())
        .withExtraKerningFactor (font.getExtraKerningFactor());
}

// drawLabel also draws its value boxes with this font.
juce::Font OrliskLookAndFeel::getLabelFont (juce::Label& label) { return withInterFace (label.getFont()); }

// The stock V4 font is computed first, so its size rules are kept, and only the face is swapped;
// the combo-box and popup-menu overrides below work the same way.
juce::Font OrliskLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return withInterFace (LookAndFeel_V4::getTextButtonFont (button, buttonHeight));
}

juce::Font OrliskLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return withInterFace (LookAndFeel_V4::getComboBoxFont (box));
}

juce::Font OrliskLookAndFeel::getPopupMenuFont() { return withInterFace (LookAndFeel_V4::getPopupMenuFont()); }

// Paints back to front: two black shadow layers below, a near-black frame over the whole
// component, an optional hover glow, the gradient body, its outline, and a light and a dark 1 px
// line. The frame b is inset by 1 px, and body is b shifted down when pressed.
void OrliskLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour& background,
                                              bool highlighted, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const Rectangle<float> b (1.0f, 1.0f, nonNegative (w - 2.0f), nonNegative (h - 2.0f));
    const auto body = down ? b.withY (3.0f) : b; // the body sinks by 2 px when pressed

    // Hovering brightens by 0.1 and pressing darkens by 0.12. When the button is both hovered and
    // pressed, both changes apply, in that order.
    auto base = background;
    if (highlighted)
        base = base.brighter (0.1f);
    if (down)
        base = base.darker (0.12f);

    // The shadows are laid out from b, not body, so they stay in place while the body sinks.
    fillRounded (g, { b.getX() - 1.8f, b.getY() + 2.4f, b.getWidth() + 3.6f, b.getHeight() + 3.6f }, 8.5f,
                 Colour (0xc7000000));
    fillRounded (g, { b.getX() - 2.8f, b.getY() + 2.8f, b.getWidth() + 5.6f, b.getHeight() + 5.6f }, 9.5f,
                 Colour (0x4c000000));
    fillRounded (g, { 0.0f, 0.0f, w, h }, 8.0f, Colour (0xff060708));

    // Drawn after the frame, so the glow lies over it, and 4 px beyond b on every side.
    if (highlighted)
        fillRounded (g, b.expanded (4.0f), 9.0f, withAlphaByte (electricBlue, 0x1a));

    // Pressing flattens the top highlight (0.02 and 0.01 instead of 0.15 and 0.08) and deepens the
    // bottom shading from 0.2 to 0.25.
    fillRounded (g, body, 7.0f,
                 diagonal (body, { { 0.0, base.brighter (down ? 0.02f : 0.15f) },
                                   { 0.18, base.brighter (down ? 0.01f : 0.08f) },
                                   { 0.78, base.darker (0.1f) },
                                   { 1.0, base.darker (down ? 0.25f : 0.2f) } }));

    // The outline uses a 6 px corner against the fill's 7 px. Hovering swaps the border colour for
    // cyan.
    outlineRounded (g, body, 6.0f, 1.0f, highlighted ? withAlphaByte (electricCyan, 0xa6) : border);
    // Both lines stop 7 px short of each end so they stay inside the rounded corners. The upper
    // lip drops from alpha 0x21 to 0x09 when pressed.
    line (g, body.getX() + 7.0f, body.getY() + 2.0f, body.getRight() - 7.0f, body.getY() + 2.0f, 1.0f,
          withAlphaByte (white, down ? 0x09 : 0x21));
    line (g, body.getX() + 7.0f, body.getBottom() - 2.0f, body.getRight() - 7.0f, body.getBottom() - 2.0f, 1.0f,
          Colour (0x61000000));
}

void OrliskLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // The text sinks by 1.5 px while the body sinks by 2, which reads as a pressed key.
    juce::Graphics::ScopedSaveState saved (g);
    // ScopedSaveState restores the transform when the function returns, so the shift never carries
    // over to later drawing.
    if (down)
        g.addTransform (juce::AffineTransform::translation (0.0f, 1.5f));
    LookAndFeel_V2::drawButtonText (g, button, highlighted, down);
}

void OrliskLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The accent is the button's tick colour pulled 16 % toward electric cyan. The power switch
    // ignores the hover and press states; only the pill uses them.
    const auto accent = button.findColour (juce::ToggleButton::tickColourId).interpolatedWith (electricCyan, 0.16f);
    const bool on = button.getToggleState();

    if (hasFlag (button, "sectionPower"))
        drawPowerSwitch (g, button, accent, on);
    else
        drawPill (g, button, accent, on, highlighted, down);
}

void OrliskLookAndFeel::drawPowerSwitch (juce::Graphics& g, juce::ToggleButton& button, Colour accent, bool on)
{
    // s is the side of the largest square in the 1 px inset area, and the disc is that square
    // shrunk by 3 px and centred. For example, a 30 × 30 toggle gives bw = bh = s = 28, d = 25 and
    // p = (2.5, 2.5), so the centre is (15, 15).
    const float bw = nonNegative ((float) button.getWidth() - 2.0f);
    const float bh = nonNegative ((float) button.getHeight() - 2.0f);
    const float s = std::min (bw, bh);
    const float d = nonNegative (s - 3.0f);
    const juce::Point<float> p (1.0f + (bw - s) / 2.0f + 1.5f, 1.0f + (bh - s) / 2.0f + 1.5f);
    const Rectangle<float> disc (p.x, p.y, d, d);
    const auto c = disc.getCentre();

    if (on)
    {
        // The two halos, 7 px and 4 px beyond the disc, are painted before the disc, so the disc
        // covers their centres.
        fillEllipse (g, disc.expanded (7.0f), withAlphaByte (accent, 0x1a));
        fillEllipse (g, disc.expanded (4.0f), withAlphaByte (accent, 0x3d));
    }

    fillEllipse (g, disc.translated (0.0f, 2.0f), Colour (0x75000000));
    fillEllipse (g, disc,
                 on ? diagonal (disc, { { 0.0, withAlphaByte (accent, 0xb8) }, { 1.0, accent.darker (0.58f) } })
                    : diagonal (disc, { { 0.0, Colour (0xff1b2638) }, { 1.0, Colour (0xff090e18) } }));

    if (on)
        outlineEllipse (g, disc, 1.5f, accent.brighter (0.32f));
    else
        outlineEllipse (g, disc, 1.0f, border);

    // The power glyph: an open ring with a stem through its gap.
    const auto glyph = on ? white : mutedText;
    const juce::PathStrokeType stroke (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The ring runs from pi/4 to 7pi/4 clockwise, leaving a 90° gap centred at the top, and its
    // centre sits 1 px below the disc's. For s = 28 the radius is 6.16, so the ring's top is at y
    // 16 - 6.16 = 9.84.
    strokeArc (g, { c.x, c.y + 1.0f }, 0.22f * s, MathConstants<float>::pi / 4.0f,
               7.0f * MathConstants<float>::pi / 4.0f, stroke, glyph);
    // The stem runs from p.y + 0.23 s down to just past the centre. For s = 28 that is y 8.94 to
    // 15.5, so it starts above the ring and enters through the gap.
    line (g, c.x, p.y + 0.23f * s, c.x, c.y + 0.5f, 1.8f, glyph);
}

void OrliskLookAndFeel::drawPill (juce::Graphics& g, juce::ToggleButton& button, Colour accent, bool on,
                                  bool highlighted, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const float bw = nonNegative (w - 2.0f);
    const float bh = nonNegative (h - 2.0f);

    // Off pills use a fixed dark fill and stay opaque. On pills use the accent at alpha 0xeb, or
    // 0xb8 while pressed, so the glow drawn beneath shows through.
    auto fill = on ? accent : Colour (0xff182235);
    if (highlighted)
        fill = fill.brighter (0.08f);
    const int bodyAlpha = on ? (down ? 0xb8 : 0xeb) : 0xff;

    // Pressing moves the body down 1.8 px, and the text rectangle below moves 2 px to follow it.
    const Rectangle<float> body (1.0f, down ? 2.8f : 1.0f, bw, bh);
    // A corner of 0.42 × height gives nearly round ends; a 38 px tall pill has bh = 36 and a
    // corner of 15.12.
    const float corner = 0.42f * bh;

    if (on)
    {
        fillRounded (g, { -5.0f, -5.0f, bw + 12.0f, bh + 12.0f }, 9.0f, withAlphaByte (accent, 0x1a));
        fillRounded (g, { -2.0f, -2.0f, bw + 6.0f, bh + 6.0f }, 8.0f, withAlphaByte (accent, 0x3d));
    }

    fillRounded (g, { -0.2f, 3.4f, bw + 2.4f, bh + 2.4f }, 9.0f, Colour (0xbd000000));
    fillRounded (g, { 0.1f, 0.1f, bw + 1.8f, bh + 1.8f }, 8.0f, Colour (0xff060708));
    fillRounded (g, body, corner,
                 diagonal (body, { { 0.0, withAlphaByte (fill.brighter (down ? 0.025f : 0.1f), bodyAlpha) },
                                   { 1.0, withAlphaByte (fill.darker (0.14f), bodyAlpha) } }));

    if (on)
        outlineRounded (g, body, corner, 1.4f, accent.brighter (0.3f));
    else
        outlineRounded (g, body, corner, 1.0f, border);

    // The upper lip has three strengths: 0x06 when pressed, 0x26 when raised and on, and 0x0e when
    // raised and off.
    line (g, body.getX() + 7.0f, body.getY() + 2.0f, body.getRight() - 7.0f, body.getY() + 2.0f, 1.0f,
          withAlphaByte (white, down ? 0x06 : (on ? 0x26 : 0x0e)));
    line (g, body.getX() + 7.0f, body.getBottom() - 2.0f, body.getRight() - 7.0f, body.getBottom() - 2.0f, 1.4f,
          Colour (0x80000000));

    g.setColour (on ? white : withAlphaByte (text, 0xd1));
    // The pill text is always 11 px bold with extra kerning, whatever the button's size. The true
    // argument to drawText truncates with an ellipsis when the text does not fit.
    g.setFont (uiFont (11.0f, true).withExtraKerningFactor (0.055f));
    g.drawText (button.getButtonText(), Rectangle<float> (0.0f, down ? 2.0f : 0.0f, w, h), juce::Justification::centred,
                true);
}

void OrliskLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only labels whose parent is a Slider (its text box) or that carry "insetValue" get the
    // recessed well. While such a label is being edited, the stock V4 drawing runs instead, as it
    // does for every other label.
    const bool valueBox =
        dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr || hasFlag (label, "insetValue");
    if (! valueBox || label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const auto w = (float) label.getWidth();
    const auto h = (float) label.getHeight();
    const Rectangle<float> outer (0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f));
    // The inner well is inset 2.7 px on each side, and the dark rim layers fill the gap between it
    // and outer.
    const Rectangle<float> inner (2.7f, 2.7f, nonNegative (w - 5.4f), nonNegative (h - 5.4f));

    // A recessed well: dark rim, inner shadow along the top, a faint lit lip along the bottom.
    fillRounded (g, outer, 5.0f, Colour (0xdb000000));
    fillRounded (g, { 2.0f, 1.5f, nonNegative (w - 4.0f), nonNegative (h - 4.0f) }, 4.0f, Colour (0x8c000000));
    fillRounded (
        g, inner, 3.3f,
        diagonal (inner,
                  { { 0.0, Colour (0xff050607) }, { 0.32, Colour (0xff090b0c) }, { 1.0, Colour (0xff171a1c) } }));
    // The two shadow lines sit at y 3.7 and 5.7 under the top edge, stopping short of the right
    // end so they stay inside the well's corners.
    line (g, 6.7f, 3.7f, inner.getRight() - 4.0f, 3.7f, 1.2f, Colour (0xe6000000));
    line (g, 7.7f, 5.7f, inner.getRight() - 5.0f, 5.7f, 0.8f, Colour (0x57000000));
    line (g, 6.7f, inner.getBottom() - 1.0f, w - 5.4f, inner.getBottom() - 1.0f, 0.8f, withAlphaByte (white, 0x1a));
    // The outline uses the label's own outline colour, but its alpha is always replaced with 0xb8.
    outlineRounded (g, outer, 5.0f, 0.9f, withAlphaByte (label.findColour (juce::Label::outlineColourId), 0xb8));

    auto textColour = label.findColour (juce::Label::textColourId);
    // A disabled label keeps its colour but drops to 52 % of its alpha.
    if (! label.isEnabled())
        textColour = textColour.withMultipliedAlpha (0.52f);
    g.setColour (textColour);
    g.setFont (getLabelFont (label));
    // The text is inset 4 px horizontally and 1 px vertically and kept to one line. It may be
    // squeezed to 85 % width before it is truncated.
    g.drawFittedText (label.getText(), juce::Rectangle<int> (4, 1, label.getWidth() - 8, label.getHeight() - 2),
                      label.getJustificationType(), 1, 0.85f);
}

void OrliskLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    // Computes the geometry first, then paints back to front: halo, shadow stack, skirt, fixed
    // knurling, cap, rim arcs, value track, LEDs, and finally the pointer and tip, the only parts
    // that turn with position.
    const auto k = knobGeometry ((float) x, (float) y, (float) width, (float) height, hasFlag (slider, "microKnob"));
    const float d = k.diameter;
    const float r = d / 2.0f;
    const auto centre = k.knob.getCentre();
    const bool big = k.big;
    // The slider's fill colour pulled 20 % toward electric cyan; every LED, halo and tip colour
    // derives from it.
    const auto accent =
        slider.findColour (juce::Slider::rotarySliderFillColourId).interpolatedWith (electricCyan, 0.2f);

    fillEllipse (g, k.knob.expanded (14.0f), withAlphaByte (accent, big ? 0x11 : 0x08));

    // knobShadow lists the largest layer first, and each later, smaller layer is painted on top of
    // it.
    for (const auto& layer : knobShadow)
        fillEllipse (g, k.knob.expanded (layer.grow).translated (1.5f, layer.dy), withAlphaByte (black, layer.alpha));

    // Skirt: a lit bevel from the top-left, with a dark groove inside it.
    const auto skirt = k.knob.expanded (5.5f);
    fillEllipse (g, skirt,
                 diagonal (skirt, { { 0.0, Colour (0xff777b7e) },
                                    { 0.2, Colour (0xff34373a) },
                                    { 0.72, Colour (0xff16181a) },
                                    { 1.0, Colour (0xff08090a) } }));
    outlineEllipse (g, skirt.reduced (0.8f), 1.0f, withAlphaByte (white, big ? 0x30 : 0x1f));
    outlineEllipse (g, skirt.reduced (3.2f), 2.0f, Colour (0xeb000000));

    // Knurling stays put while the cap turns; lit only on the upper-left, where the light falls.
    const float knurlThickness = std::max (0.006f * d, 0.55f);
    // Ticks are evenly spaced from angle 0 at the top. The lit band from 3.1 to 5.9 rad runs from
    // the bottom round the left side to near the top. With 64 ticks (0.098 rad apart), indices 32
    // to 60 are lit.
    for (int i = 0; i < k.knurlTicks; ++i)
    {
        const float a = (float) i * MathConstants<float>::twoPi / (float) k.knurlTicks;
        const bool lit = a > 3.1f && a < 5.9f;
        radialLine (g, centre, 0.455f * d, 0.505f * d, a, {}, knurlThickness,
                    lit ? withAlphaByte (white, 0x2b) : Colour (0x9e000000));
    }

    // The cap is inset by 7.5 % of D on each side, so its diameter is 0.85 D.
    const auto cap = k.knob.reduced (0.075f * d);
    const float cw = cap.getWidth();
    // The gradient starts 28 % across and 18 % down the cap's box, which puts the brightest point
    // upper-left.
    fillEllipse (g, cap,
                 gradient (cap.getTopLeft() + juce::Point<float> (0.28f * cw, 0.18f * cw), cap.getBottomRight(),
                           { { 0.0, Colour (0xff55585b) },
                             { 0.24, Colour (0xff35383a) },
                             { 0.62, Colour (0xff1b1d1f) },
                             { 1.0, Colour (0xff090a0b) } }));
    fillEllipse (g, cap.reduced (2.0f),
                 gradient (cap.getTopLeft() + juce::Point<float> (0.3f * cw, 0.2f * cw), cap.getCentre(),
                           { { 0.0, withAlphaByte (white, 0x29) }, { 1.0, juce::Colours::transparentBlack } }, true));
    outlineEllipse (g, cap, 1.1f, withAlphaByte (white, big ? 0x33 : 0x21));
    outlineEllipse (g, cap.reduced (2.2f), 1.2f, Colour (0xad000000));

    const juce::PathStrokeType rimStroke (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // Both rim arcs use fixed angles, so they do not turn with the value. The light arc spans 1.1π
    // to 1.83π at r - 4, and the dark arc spans 0.08π to 0.85π at r - 5.
    strokeArc (g, centre, r - 4.0f, 1.1f * MathConstants<float>::pi, 1.83f * MathConstants<float>::pi, rimStroke,
               withAlphaByte (white, 0x13));
    strokeArc (g, centre, r - 5.0f, 0.08f * MathConstants<float>::pi, 0.85f * MathConstants<float>::pi,
               juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
               Colour (0x6b000000));

    // The track always sits at 0.56 D and covers the full travel from startAngle to endAngle.
    strokeArc (g, centre, 0.56f * d, startAngle, endAngle,
               juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
               border.darker (0.18f));

    const float u = k.ledUnit;
    // LEDs below lit are drawn as lit dots and LEDs above it as dark dots. The LED at lit gets the
    // largest glow plus a white glint.
    const int lit = k.currentLed (position);
    for (int i = 0; i < k.ledCount; ++i)
    {
        // LED i sits at fraction i / (ledCount - 1) of the travel, so the first is at startAngle
        // and the last at endAngle. With 17 LEDs, LED 8 is at the middle angle.
        const float a = startAngle + (float) i / (float) (k.ledCount - 1) * (endAngle - startAngle);
        const auto p = onCircle (centre, k.ledRadius, a);

        if (i > lit)
        {
            // All dot sizes scale with ledUnit, so the LEDs grow with the knob within the 1.15 to
            // 2.15 clamp.
            const auto dot = circle (p, 1.55f * u);
            fillEllipse (g, dot, Colour (0xff02050b));
            outlineEllipse (g, dot, 0.55f, Colour (0x6b33415b));
        }
        else if (i < lit)
        {
            fillEllipse (g, circle (p, 3.2f * u), withAlphaByte (accent, big ? 0x17 : 0x0b));
            fillEllipse (g, circle (p, 1.45f * u), withAlphaByte (accent, big ? 0xad : 0x75));
        }
        else
        {
            fillEllipse (g, circle (p, 4.6f * u), withAlphaByte (accent, big ? 0x3d : 0x26));
            fillEllipse (g, circle (p, 1.95f * u), withAlphaByte (accent, big ? 0xf2 : 0xc7));
            // The glint is offset 0.35 px up-left from the dot's centre.
            fillEllipse (g, circle (p - juce::Point<float> (0.35f, 0.35f), 0.55f * u), withAlphaByte (white, 0x7a));
        }
    }

    // The pointer angle follows position continuously, while the LEDs snap to the nearest index.
    const float pointer = startAngle + position * (endAngle - startAngle);
    // The shadow copy is drawn first, offset (0.8, 1.2) and thicker (at least 2.8 px against
    // 1.35). Both strokes span 0.08 D to 0.27 D from the centre.
    radialLine (g, centre, 0.08f * d, 0.27f * d, pointer, { 0.8f, 1.2f }, std::max (0.03f * d, 2.8f),
                Colour (0xc7000000));
    radialLine (g, centre, 0.08f * d, 0.27f * d, pointer, {}, std::max (0.016f * d, 1.35f),
                withAlphaByte (white, 0xeb));

    // The tip dot sits at 0.32 D, beyond the pointer's end. It has a glow of radius 0.11 D and a
    // core of 0.045 D.
    const auto tip = onCircle (centre, 0.32f * d, pointer);
    fillEllipse (g, circle (tip, 0.11f * d), withAlphaByte (accent, big ? 0x33 : 0x1a));
    fillEllipse (g, circle (tip, 0.045f * d), accent.brighter (0.07f));
}
} // namespace orlisk::ui
