// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorPainting.h"
#include "editor/OrliskLookAndFeel.h"
#include "editor/UiFonts.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

using namespace orlisk::ui;

// The first loop needs each of the four resources to be present, larger than 1000 bytes and mapped
// back to its original file name; the check after the loop needs a bold Inter face to be absent.
TEST (EmbeddedResources, TheLogoAndTheThreeInterFacesAreThereUnderTheirFileNames)
{
    // Each pair is a generated BinaryData symbol name and the file name it must report as its
    // original.
    const std::pair<const char*, const char*> resources[] { { "halvern_symbol_png", "halvern_symbol.png" },
                                                            { "InterRegular_otf", "Inter-Regular.otf" },
                                                            { "InterMedium_otf", "Inter-Medium.otf" },
                                                            { "InterSemiBold_otf", "Inter-SemiBold.otf" } };
    for (const auto& [name, file] : resources)
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 1000) << name;
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name), file);
    }

    // Starting size at -1 rather than 0 lets the check below show that getNamedResource writes 0
    // on a miss instead of leaving the variable untouched.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("InterBold_otf", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, EachFaceDecodesAsItsOwnWeight)
{
    EXPECT_EQ (interRegular()->getName(), "Inter");
    EXPECT_EQ (interRegular()->getStyle(), "Regular");
    EXPECT_EQ (interMedium()->getStyle(), "Medium");
    // Spaces are removed so a style reported as either "Semi Bold" or "SemiBold" passes.
    EXPECT_EQ (interSemiBold()->getStyle().removeCharacters (" "), "SemiBold");

    // Decoded once and shared.
    EXPECT_EQ (interMedium().get(), interMedium().get());
}

// The logo is sampled and every visible pixel must fall inside logoSymbolArea, so drawing only
// that area loses nothing. More than 1000 visible samples must land inside it.
TEST (EmbeddedResources, TheLogoSymbolLiesInsideTheSquareTheHeaderShows)
{
    const auto logo =
        juce::ImageCache::getFromMemory (BinaryData::halvern_symbol_png, BinaryData::halvern_symbol_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 1536);
    EXPECT_EQ (logo.getHeight(), 1024);
    EXPECT_TRUE (logo.hasAlphaChannel());

    int inside = 0, outside = 0;
    // Sampling every fourth pixel in both directions gives 384 × 256 = 98,304 points instead of
    // all 1,572,864.
    for (int y = 0; y < logo.getHeight(); y += 4)
        for (int x = 0; x < logo.getWidth(); x += 4)
            if (logo.getPixelAt (x, y).getAlpha() > 0)
                ++(logoSymbolArea.contains (x, y) ? inside : outside);
    EXPECT_GT (inside, 1000);
    EXPECT_EQ (outside, 0);
}

// prepareLogo must turn every pixel white and derive its opacity from the source brightness. White
// stays opaque, black becomes fully transparent, and half-transparent white keeps roughly its
// alpha of 0x80.
TEST (LogoPreparation, BecomesWhiteWithOpacityFromPerceivedBrightness)
{
    juce::Image art (juce::Image::ARGB, 4, 1, true);
    art.setPixelAt (0, 0, juce::Colours::white);
    art.setPixelAt (1, 0, juce::Colours::black);
    art.setPixelAt (2, 0, juce::Colour (0xff00ff00));
    art.setPixelAt (3, 0, juce::Colours::white.withAlpha ((juce::uint8) 0x80));

    const auto logo = prepareLogo (art);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (logo.getPixelAt (1, 0).getAlpha(), 0); // dark areas disappear
    // 255 × sqrt(0.691) ≈ 255 × 0.8313 ≈ 211.98, which rounds to an alpha of 212.
    EXPECT_EQ (logo.getPixelAt (2, 0).getAlpha(), juce::roundToInt (255.0 * std::sqrt (0.691)));
    EXPECT_NEAR (logo.getPixelAt (3, 0).getAlpha(), 0x80, 1);
    // At alpha 212 the premultiplied channels are rounded when they are read back, so red and blue
    // may land a few steps below 0xff.
    EXPECT_GE (logo.getPixelAt (2, 0).getRed(), 0xfc); // white, to the rounding of premultiplied storage
    EXPECT_GE (logo.getPixelAt (2, 0).getBlue(), 0xfc);

    // The source is left alone, and nothing decodes to nothing.
    EXPECT_EQ (art.getPixelAt (1, 0), juce::Colours::black);
    // A default, invalid image must produce an invalid result rather than an empty white one.
    EXPECT_FALSE (prepareLogo ({}).isValid());
}

// The cases bracket the size rule for interFaceFor. Non-bold text at 11 px or smaller (7.2 and
// 11.0) gets Medium, and 11.5 and 16 get Regular. Bold text gets SemiBold at both 11 and 25 px.
TEST (Typefaces, SmallTextIsMediumBoldIsSemiBoldTheRestRegular)
{
    struct Case
    {
        float height;
        bool bold;
        InterFace face;
    };
    const Case cases[] { { 11.0f, false, InterFace::medium },  { 11.5f, false, InterFace::regular },
                         { 7.2f, false, InterFace::medium },   { 16.0f, false, InterFace::regular },
                         { 11.0f, true, InterFace::semiBold }, { 25.0f, true, InterFace::semiBold } };
    for (const auto& c : cases)
        EXPECT_EQ (interFaceFor (c.height, c.bold), c.face) << c.height << (c.bold ? " bold" : "");

    // getTypefaceForFont must hand back the same shared typeface objects, so pointers are compared
    // rather than names.
    OrliskLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (11.0f)).get(), interMedium().get());
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (11.5f)).get(), interRegular().get());
    // Bold resolves to SemiBold even at 9 px, so bold takes precedence over the small-text Medium
    // rule.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (30.0f, juce::Font::bold)).get(), interSemiBold().get());
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (9.0f, juce::Font::bold)).get(), interSemiBold().get());
}

TEST (Typefaces, ExplicitEditorTextUsesRegularOrSemiBold)
{
    // uiFont carries its typeface directly and keeps the requested height unchanged.
    const auto semi = uiFont (9.5f, true);
    EXPECT_EQ (semi.getTypefacePtr().get(), interSemiBold().get());
    EXPECT_FLOAT_EQ (semi.getHeight(), 9.5f);
    EXPECT_EQ (uiFont (9.5f, false).getTypefacePtr().get(), interRegular().get());
}

// The stock widgets ask for faceless fonts; the look-and-feel answers with Inter at the same size.
TEST (Typefaces, StockWidgetsGetInter)
{
    OrliskLookAndFeel lookAndFeel;
    juce::TextButton button ("SAVE AS");
    button.setSize (62, 38);
    // A 38 px tall button gets 16 px Inter from getTextButtonFont.
    const auto font = lookAndFeel.getTextButtonFont (button, 38);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter");
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);

    juce::Label label;
    label.setFont (juce::Font (10.0f));
    // A plain 10 px label font falls under the small-text rule and becomes Medium. A label already
    // given a uiFont keeps its SemiBold face.
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr().get(), interMedium().get());
    label.setFont (uiFont (8.6f, true));
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr().get(), interSemiBold().get());
}

// The cases sit on each side of every threshold. From 81 to 82 px the ticks go 44→64 and the LEDs
// 17→23. From 105 to 106 px the knob becomes big and the LED radius factor drops from 0.6 to 0.56.
// From 117 to 118 px the LEDs go 23→31.
TEST (KnobGeometry, SizeRulesSwitchAtTheirThresholds)
{
    struct Case
    {
        float diameter;
        bool big;
        int ticks, leds;
        float ledRadius;
    };
    const Case cases[] {
        { 81.0f, false, 44, 17, 0.6f },  { 82.0f, false, 64, 23, 0.6f },  { 105.0f, false, 64, 23, 0.6f },
        { 106.0f, true, 64, 23, 0.56f }, { 117.0f, true, 64, 23, 0.56f }, { 118.0f, true, 64, 31, 0.56f },
    };
    for (const auto& c : cases)
    {
        // A tall area: the knob is as wide as the area less its 14 px inset on each side.
        const auto k = knobGeometry (0.0f, 0.0f, c.diameter + 28.0f, 400.0f, false);
        EXPECT_FLOAT_EQ (k.diameter, c.diameter);
        EXPECT_EQ (k.big, c.big) << c.diameter;
        EXPECT_EQ (k.knurlTicks, c.ticks) << c.diameter;
        EXPECT_EQ (k.ledCount, c.leds) << c.diameter;
        EXPECT_FLOAT_EQ (k.ledRadius, c.ledRadius * c.diameter);
        // The knob is centred in the area, for example at (54.5, 200) for 81 px.
        EXPECT_EQ (k.knob.getCentre(), juce::Point<float> ((c.diameter + 28.0f) / 2.0f, 200.0f));
    }

    // With the gate flag set, a 52 × 48 area still yields a 32 px knob.
    EXPECT_FLOAT_EQ (knobGeometry (0.0f, 0.0f, 52.0f, 48.0f, true).diameter, 32.0f); // the gate's small inset
    // A 10 × 10 area is narrower than both insets together, so the diameter clamps at 0. The LED
    // unit stays between 1.15 for tiny knobs and 2.15 for large ones.
    EXPECT_FLOAT_EQ (knobGeometry (0.0f, 0.0f, 10.0f, 10.0f, false).diameter, 0.0f);
    EXPECT_FLOAT_EQ (knobGeometry (0.0f, 0.0f, 10.0f, 10.0f, false).ledUnit, 1.15f);
    EXPECT_FLOAT_EQ (knobGeometry (0.0f, 0.0f, 400.0f, 400.0f, false).ledUnit, 2.15f);
}

TEST (KnobGeometry, MinimumLightsTheFirstLedMaximumAllOfThem)
{
    const auto k = knobGeometry (0.0f, 0.0f, 166.0f, 191.0f, false);
    // currentLed spreads 0…1 over the indexes 0 to ledCount − 1, and the midpoint lands on the
    // integer half of that range.
    EXPECT_EQ (k.currentLed (0.0), 0);
    EXPECT_EQ (k.currentLed (1.0), k.ledCount - 1);
    EXPECT_EQ (k.currentLed (0.5), (k.ledCount - 1) / 2);
}

namespace
{
// Paints a label alone (without its children) onto white and returns one pixel.
juce::Colour pixelAfterPainting (juce::Label& label, int x, int y)
{
    // The image is kept at least 1 × 1 so that a zero-sized label still gets an image to paint
    // into.
    juce::Image image (juce::Image::ARGB, std::max (1, label.getWidth()), std::max (1, label.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    // drawLabel is called directly, so a TextEditor shown as a child is not painted and cannot
    // hide the body's fill.
    label.getLookAndFeel().drawLabel (g, label); // what the label paints, without its children
    return image.getPixelAt (x, y);
}
} // namespace

TEST (ValueBox, SliderTextBoxesAndInsetLabelsAreRecessedOthersAreStock)
{
    OrliskLookAndFeel lookAndFeel;

    juce::Label plain ("plain", "text");
    plain.setLookAndFeel (&lookAndFeel);
    plain.setSize (60, 18);
    // Without the property, the stock drawing leaves the white backdrop visible at (2, 9).
    EXPECT_EQ (pixelAfterPainting (plain, 2, 9), juce::Colours::white);

    juce::Label inset ("inset", "text");
    inset.setLookAndFeel (&lookAndFeel);
    // The "insetValue" property is what opts a label into the dark, recessed drawing.
    inset.getProperties().set ("insetValue", true);
    inset.setSize (60, 18);
    EXPECT_LT (pixelAfterPainting (inset, 2, 9).getBrightness(), 0.2f);

    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    // The stock text box background is made white, so a dark pixel below can only come from the
    // recessed drawing.
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::white); // what stock drawing fills
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 24);
    slider.setSize (166, 215);
    // The rotary slider's text box is its first child, created by setTextBoxStyle.
    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_LT (pixelAfterPainting (*box, 2, 12).getBrightness(), 0.2f);

    // While the user types, the stock drawing (and its editor) take over. Typing needs the keyboard
    // focus, which JUCE asserts only a component on screen may take; these tests have no screen, so
    // this part runs where assertions are compiled out (the Release build).
#if ! JUCE_DEBUG
    box->showEditor();
    ASSERT_TRUE (box->isBeingEdited());
    EXPECT_EQ (pixelAfterPainting (*box, 2, 12), juce::Colours::white);
    box->hideEditor (true);
#endif

    for (auto* c : std::initializer_list<juce::Component*> { &plain, &inset, &slider })
        c->setLookAndFeel (nullptr);
}

// Zero and tiny sizes must draw without error: every size derived from the component clamps at 0.
TEST (LookAndFeelDrawing, AnySizeDraws)
{
    OrliskLookAndFeel lookAndFeel;
    juce::Slider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    juce::ToggleButton pill ("SOFT CLIP"), power ("COMPRESS");
    // The "sectionPower" property gives this toggle a different drawing from the plain pill, so
    // both paths are exercised.
    power.getProperties().set ("sectionPower", true);
    power.setToggleState (true, juce::dontSendNotification);
    juce::TextButton text ("A");
    juce::Label label ("label", "-0.3 dBFS");
    label.getProperties().set ("insetValue", true);

    for (auto* c : std::initializer_list<juce::Component*> { &knob, &pill, &power, &text, &label })
    {
        c->setLookAndFeel (&lookAndFeel);
        // Each component is drawn at 0 × 0, at a tiny 2 × 3 and at a full 166 × 215, so that sizes
        // derived by subtracting insets go negative in the first two.
        for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (2, 3), juce::Point<int> (166, 215) })
        {
            c->setSize (size.x, size.y);
            juce::Image image (juce::Image::ARGB, std::max (1, size.x), std::max (1, size.y), true);
            juce::Graphics g (image);
            c->paintEntireComponent (g, false);
        }
        c->setLookAndFeel (nullptr);
    }
}
