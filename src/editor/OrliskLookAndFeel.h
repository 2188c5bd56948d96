// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orlisk::ui
{
// Where the parts of a knob go for a slider's drawing area; the tests check the size rules here.
struct KnobGeometry
{
    juce::Rectangle<float> knob; // the D × D square of the knob body
    float diameter = 0.0f;       // D
    bool big = false;            // brighter halo and LEDs, tighter LED ring
    int knurlTicks = 44;
    int ledCount = 17;
    float ledUnit = 1.15f; // dot size unit
    float ledRadius = 0.0f;

    // The LED that marks the value (all below it are lit too).
    int currentLed (double proportion) const noexcept;
};

// microKnob: the small inset used where a knob shares its space with a value label.
KnobGeometry knobGeometry (float x, float y, float width, float height, bool microKnob) noexcept;

// Draws the editor's knobs, text buttons, section toggles, power switches and value boxes. The
// editor installs it on itself; it is not the process-wide default.
class OrliskLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrliskLookAndFeel();
    ~OrliskLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider& slider) override;

    // The stock widgets ask for plain fonts that name no face; these give them the Inter face the
    // typeface rule picks, so that menus, value boxes and button texts match the rest of the editor.
    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;

private:
    juce::Font withInterFace (const juce::Font& font);

    void drawPowerSwitch (juce::Graphics& g, juce::ToggleButton& button, juce::Colour accent, bool on);
    void drawPill (juce::Graphics& g, juce::ToggleButton& button, juce::Colour accent, bool on, bool highlighted,
                   bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrliskLookAndFeel)
};
} // namespace orlisk::ui
