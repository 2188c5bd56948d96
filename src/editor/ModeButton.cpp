// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModeButton.h"

#include "Drawing.h"
#include "Palette.h"
#include "UiFonts.h"

namespace orlisk::ui
{
using namespace orlisk::palette;
using namespace orlisk::ui::draw;
using juce::Colour;

void OrliskModeButton::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
}

void OrliskModeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // This blend of accent and cyan supplies the selected fill, both halos and the selected
    // outline.
    const auto accentCyan = accent.interpolatedWith (electricCyan, 0.16f);

    auto fill = selected ? accentCyan : Colour (0xff182235);
    if (highlighted)
        fill = fill.brighter (0.07f);
    // A selected body is partly see-through, more so while pressed, over the near-black base drawn
    // first. An unselected body is opaque.
    const int bodyAlpha = selected ? (down ? 0xa8 : 0x8f) : 0xff;

    // Pressed, the body drops 1.8 px and the text 2 px, so the button looks pushed in.
    const juce::Rectangle<float> body (1.0f, down ? 2.8f : 1.0f, nonNegative (w - 2.0f), nonNegative (h - 2.0f));

    if (selected)
    {
        // Two soft halos, reaching 6 px and 2.5 px past the edges, mark the selected button.
        fillRounded (g, { -6.0f, -6.0f, w + 12.0f, h + 12.0f }, 10.0f, withAlphaByte (accentCyan, 0x17));
        fillRounded (g, { -2.5f, -2.5f, w + 5.0f, h + 5.0f }, 8.0f, withAlphaByte (accentCyan, 0x38));
    }

    fillRounded (g, { -0.6f, 3.4f, w + 1.2f, h + 1.2f }, 7.5f, Colour (0xcc000000));
    fillRounded (g, { -1.6f, 3.8f, w + 3.2f, h + 3.2f }, 8.5f, Colour (0x47000000));
    fillRounded (g, { 0.2f, 0.2f, nonNegative (w - 0.4f), nonNegative (h - 0.4f) }, 7.0f, Colour (0xff070809));

    // The top-left highlight is strongest when selected, faint when unselected and almost flat
    // while pressed.
    const float topLift = down ? 0.02f : (selected ? 0.16f : 0.035f);
    fillRounded (g, body, 6.0f,
                 diagonal (body, { { 0.0, withAlphaByte (fill.brighter (topLift), bodyAlpha) },
                                   { 1.0, withAlphaByte (fill.darker (0.24f), bodyAlpha) } }));

    if (selected)
        outlineRounded (g, body, 6.0f, 1.5f, accentCyan.brighter (0.18f));
    else
        outlineRounded (g, body, 6.0f, 1.0f, border);

    line (g, body.getX() + 6.0f, body.getY() + 2.0f, body.getRight() - 6.0f, body.getY() + 2.0f, 1.0f,
          withAlphaByte (white, down ? 0x06 : (selected ? 0x33 : 0x1b)));

    g.setColour (Colour (selected ? 0xffedf2f7 : 0xc7edf2f7));
    g.setFont (uiFont (9.2f, true).withExtraKerningFactor (0.045f));
    // The label is kept to one line and may be squeezed to 72% of its width before it is
    // shortened.
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (3, down ? 3 : 1, getWidth() - 6, getHeight() - 2),
                      juce::Justification::centred, 1, 0.72f);
}
} // namespace orlisk::ui
