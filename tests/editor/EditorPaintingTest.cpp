// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestSupport.h"

#include "editor/EditorPainting.h"

#include <BinaryData.h>

using namespace orlisk::test;
using orlisk::ui::paintArtwork;
using orlisk::ui::SectionSwitches;

namespace
{
// All five section switches on; the index order matches the parameter ids listed in the switches
// test below, so switch 0 is the compressor and switch 4 the density section.
constexpr SectionSwitches allOn { true, true, true, true, true };

// Decodes the embedded symbol through JUCE's image cache and passes it through prepareLogo before
// any paintArtwork call receives it.
juce::Image theLogo()
{
    return orlisk::ui::prepareLogo (
        juce::ImageCache::getFromMemory (BinaryData::halvern_symbol_png, BinaryData::halvern_symbol_pngSize));
}

// Paints the bare artwork into a cleared software image whose size is the 1412 by 900 design size
// times the scale, rounded; for example, 0.85 gives 1200 by 765.
juce::Image artwork (const SectionSwitches& on, const juce::Image& logo, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1412 * scale), juce::roundToInt (900 * scale), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    paintArtwork (g, scale, logo, on);
    return image;
}

// Calls the editor's own paint only, so child components are not drawn. With a non-empty clip,
// only that part is painted and the rest stays transparent.
juce::Image editorArtwork (HalvernOrliskAudioProcessorEditor& editor, juce::Rectangle<int> clip = {})
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    if (! clip.isEmpty())
        g.reduceClipRegion (clip);
    editor.paint (g);
    return image;
}

// Where two pictures differ: the smallest rectangle around every differing pixel (empty when none).
juce::Rectangle<int> differences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> within = {})
{
    // An empty area means the whole of the first image, so the second image must be at least as
    // large.
    if (within.isEmpty())
        within = a.getBounds();
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> found;
    bool any = false;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // Each differing pixel widens the box; for example, differences at (3,4) and
                // (10,2) give x 3, y 2, width 8, height 3.
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }
    return found;
}

// Averages HSB brightness, which runs from 0 to 1, over the area; the area must not be empty or
// the division is by zero.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return (float) (sum / (double) (area.getWidth() * area.getHeight()));
}

// The seven cards in design coordinates at scale 1. Card 0 and card 6 have no switch, so switch i
// belongs to card i + 1; for example, card 1 spans x 206 to 410.
const juce::Rectangle<int> cards[] { { 18, 112, 180, 610 },  { 206, 112, 204, 610 }, { 418, 112, 204, 610 },
                                     { 630, 112, 204, 610 }, { 842, 112, 172, 610 }, { 1022, 112, 224, 610 },
                                     { 1254, 112, 140, 610 } };
} // namespace

// No random texture: every paint, and any part of it repainted later, gives the same pixels.
TEST_F (EditorTest, PaintingTheSameStateGivesTheSamePixelsWholeOrInPart)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    const auto first = editorArtwork (*editor);
    const auto second = editorArtwork (*editor);
    EXPECT_TRUE (differences (first, second).isEmpty());

    // Three clipped repaints; each must match the full paint away from its border.
    for (const auto& part : { juce::Rectangle<int> (0, 0, 300, 120), { 190, 300, 260, 333 }, { 1000, 700, 412, 200 } })
    {
        // JUCE's rasteriser rounds the outermost pixels inside a clip by a level now and then.
        const auto partial = editorArtwork (*editor, part);
        // Leaves out the one-pixel rim; for example, the region at (0,0) of size 300 by 120 is
        // checked over (1,1) of size 298 by 118.
        const auto inner = part.reduced (1);
        EXPECT_TRUE (differences (first, partial, inner).isEmpty()) << part.toString();
    }
}

TEST (EditorPainting, ALogoThatDoesNotDecodeLeavesEverythingElseUnchanged)
{
    const auto logo = theLogo();
    // Without a valid logo the two paints would be identical and the test would prove nothing.
    ASSERT_TRUE (logo.isValid());
    const auto with = artwork (allOn, logo);
    const auto without = artwork (allOn, juce::Image());

    const auto changed = differences (with, without);
    EXPECT_FALSE (changed.isEmpty());
    // The bounding box of every changed pixel must lie inside the header's logo area.
    EXPECT_TRUE (orlisk::ui::headerLogoArea.contains (changed)) << changed.toString();
}

// Switching one section off changes its own card and nothing else; the card is darker, title,
// captions and all.
TEST (EditorPainting, ASwitchedOffSectionIsVeiledAndOnlyIt)
{
    const auto on = artwork (allOn, juce::Image());
    for (size_t section = 0; section < 5; ++section)
    {
        SCOPED_TRACE (section);
        auto switches = allOn;
        switches[section] = false;
        const auto off = artwork (switches, juce::Image());
        // Switch i maps to card i + 1, as the cards table above lays out.
        const auto& card = cards[section + 1];

        const auto changed = differences (on, off);
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (card.contains (changed)) << changed.toString();

        // The top 49 pixels of the card hold its title, which must lose more than a tenth of its
        // brightness.
        const auto title = card.withHeight (49);
        EXPECT_LT (meanBrightness (off, title), meanBrightness (on, title) * 0.9f);
        // For card 1 this trims to (206,172) of size 204 by 550, then shrinks to (214,180) of size
        // 188 by 534.
        const auto body = card.withTrimmedTop (60).reduced (8);
        EXPECT_LT (meanBrightness (off, body), meanBrightness (on, body));
    }

    // The first and last sections cannot be switched off.
    const auto allOff = artwork ({}, juce::Image());
    // An empty switch set turns everything off, yet the first and last cards must stay
    // pixel-identical.
    for (const auto& card : { cards[0], cards[6] })
        EXPECT_TRUE (differences (on, allOff, card).isEmpty());
}

TEST_F (EditorTest, TheEditorPaintsTheSectionSwitchesAsTheyAreNow)
{
    HalvernOrliskAudioProcessor processor;
    auto editor = openEditor (processor);
    const auto logo = theLogo();

    for (const SectionSwitches& switches :
         { SectionSwitches { true, false, true, false, true }, SectionSwitches { false, true, false, true, false } })
    {
        const char* ids[] { "compressEnabled", "eqEnabled", "spaceEnabled", "microShift", "densityEnabled" };
        // Writes each switch through the host path, as 1 or 0 in the parameter's own units.
        for (size_t i = 0; i < 5; ++i)
            hostSets (processor, ids[i], switches[i] ? 1.0f : 0.0f);
        // No timer tick in between: the paint reads the switches itself.
        EXPECT_TRUE (differences (editorArtwork (*editor), artwork (switches, logo)).isEmpty());
    }
}

// One transform scales the whole picture: the same features land at the scaled places.
TEST (EditorPainting, EveryScaleShowsTheSamePicture)
{
    const auto base = artwork (allOn, juce::Image());
    const juce::Point<float> flatPlaces[] {
        { 470, 80 },   // header
        { 108, 114 },  // accent strip of card 1
        { 720, 114 },  // accent strip of card 4
        { 640, 580 },  // face of card 4
        { 1300, 640 }, // face of card 7
        { 700, 890 },  // below the footer
    };
    // Each scaled copy is compared with the unscaled one at matching points; for example, 0.75
    // moves (1300,640) to (975,480).
    for (const float scale : { 0.75f, 0.85f, 1.25f })
    {
        const auto scaled = artwork (allOn, juce::Image(), scale);
        for (const auto& p : flatPlaces)
        {
            // The points lie in flat areas, so truncating the scaled coordinate still lands on the
            // same colour; each channel may differ by up to 12 levels.
            const auto expected = base.getPixelAt ((int) p.x, (int) p.y);
            const auto actual = scaled.getPixelAt ((int) (p.x * scale), (int) (p.y * scale));
            EXPECT_NEAR (actual.getRed(), expected.getRed(), 12) << scale << " at " << p.toString();
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 12) << scale << " at " << p.toString();
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 12) << scale << " at " << p.toString();
        }
    }
}
