// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Palette.h"
#include "tools/RenderToolFixture.h"

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// How many pixels lie within a small distance of a colour.
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    // A pixel counts when the absolute differences of its red, green and blue channels from the
    // colour add up to less than 24; alpha is ignored. For example, differences of 10, 8 and 5
    // make 23 and count, while 10, 8 and 6 make 24 and do not.
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue())
                < 24)
                ++count;
        }
    return count;
}

// Before each test, writes voice.wav into the fixture's temporary folder as a 32-bit, 48 kHz
// stereo file whose two channels carry the same signal.
class RenderPicture : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        const auto voice = voiceLike (4, 48000.0, 4 * 48000, 0.4f);
        writeWav ("voice.wav", stereo (voice, voice), 48000.0, 32);
    }
};
} // namespace

TEST_F (RenderPicture, showsTheWaveformsTheTargetAndTheCeiling)
{
    // The first case passes --target-lufs -18 and expects the target line; the second passes
    // nothing extra and expects no target line.
    const struct
    {
        juce::StringArray extra;
        bool target;
    } cases[] = { { { "--target-lufs", "-18" }, true }, { {}, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target ? "with a target" : "without");
        // Every case writes out.wav and p.png under the same names, so the second run replaces the
        // first run's files before they are checked.
        juce::StringArray args { path ("voice.wav"), "-o",    path ("out.wav"), "--picture",
                                 path ("p.png"),     "--set", "gate=40" };
        args.addArray (c.extra);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("p.png")) << r.out;

        // The picture size is checked as a fixed 1600 by 960, whether or not a target was given.
        const auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile ("p.png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1600);
        EXPECT_EQ (image.getHeight(), 960);
        // Waveforms fill whole columns, lines only a few pixels.
        EXPECT_GT (pixelsNear (image, palette::amber), 2000);
        EXPECT_GT (pixelsNear (image, palette::electricCyan), 2000);
        EXPECT_GT (pixelsNear (image, palette::coral), 500); // the ceiling, above and below the output
        // This check runs both ways: more than 300 lime pixels must appear with a target, and 300
        // or fewer without one.
        EXPECT_EQ (pixelsNear (image, palette::lime) > 300, c.target);
    }
}

TEST_F (RenderPicture, aPictureThatCannotBeWrittenLeavesNothing)
{
    const struct
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* mentions;
    } cases[] = {
        { "missing folder",
          { path ("voice.wav"), "-o", path ("out.wav"), "--picture", path ("no/p.png") },
          1,
          "folder" },
        { "not a png", { path ("voice.wav"), "-o", path ("out.wav"), "--picture", path ("p.jpg") }, 2, ".png" },
        { "over the output", { path ("voice.wav"), "-o", path ("out.wav"), "--picture", path ("out.wav") }, 2, ".png" },
        { "a folder in the way",
          { path ("voice.wav"), "-o", path ("out.wav"), "--picture", path ("taken.png") },
          1,
          "picture" },
    };
    // The folder named taken.png is created before the snapshot, so it counts as already present
    // and only blocks the last case's picture.
    dir.getChildFile ("taken.png").createDirectory();
    const auto withFolder = filesInDir();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = run (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.err;
        // Each error must begin with the tool's name, whichever of the two exit codes it uses.
        EXPECT_TRUE (r.err.startsWith ("orlisk-render: ")) << r.err;
        EXPECT_TRUE (r.err.contains (c.mentions)) << r.err;
        // Nothing may be left behind: neither the picture nor out.wav, even though the audio
        // itself could have been rendered.
        EXPECT_EQ (filesInDir(), withFolder);
    }
}
