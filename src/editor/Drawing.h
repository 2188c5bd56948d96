// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <utility>

// Small shorthands for the editor's drawing: gradients given as stop lists, and the rounded and
// line primitives with the colour set in the same call.
namespace orlisk::ui::draw
{
using Stops = std::initializer_list<std::pair<double, juce::Colour>>;

inline juce::ColourGradient gradient (juce::Point<float> from, juce::Point<float> to, Stops stops, bool radial = false)
{
    juce::ColourGradient g;
    g.point1 = from;
    g.point2 = to;
    g.isRadial = radial;
    for (const auto& [position, colour] : stops)
        g.addColour (position, colour);
    return g;
}

// From the rectangle's top-left corner to its bottom-right corner.
inline juce::ColourGradient diagonal (juce::Rectangle<float> r, Stops stops)
{
    return gradient (r.getTopLeft(), r.getBottomRight(), stops);
}

inline void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (r, corner);
}

inline void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, const juce::ColourGradient& fill)
{
    g.setGradientFill (fill);
    g.fillRoundedRectangle (r, corner);
}

inline void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness, juce::Colour c)
{
    g.setColour (c);
    g.drawRoundedRectangle (r, corner, thickness);
}

inline void fillEllipse (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillEllipse (r);
}

inline void fillEllipse (juce::Graphics& g, juce::Rectangle<float> r, const juce::ColourGradient& fill)
{
    g.setGradientFill (fill);
    g.fillEllipse (r);
}

inline void outlineEllipse (juce::Graphics& g, juce::Rectangle<float> r, float thickness, juce::Colour c)
{
    g.setColour (c);
    g.drawEllipse (r, thickness);
}

inline void line (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness, juce::Colour c)
{
    g.setColour (c);
    g.drawLine (x1, y1, x2, y2, thickness);
}

inline juce::Rectangle<float> circle (juce::Point<float> centre, float diameter)
{
    return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
}

// Sizes derived from a component's size never go below zero.
inline float nonNegative (float v) noexcept { return v > 0.0f ? v : 0.0f; }
} // namespace orlisk::ui::draw
