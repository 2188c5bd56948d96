// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFonts.h"

#include <BinaryData.h>

namespace orlisk::ui
{
namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

juce::Typeface::Ptr interRegular()
{
    static const juce::Typeface::Ptr face = loadFace (BinaryData::InterRegular_otf, BinaryData::InterRegular_otfSize);
    return face;
}

juce::Typeface::Ptr interMedium()
{
    static const juce::Typeface::Ptr face = loadFace (BinaryData::InterMedium_otf, BinaryData::InterMedium_otfSize);
    return face;
}

juce::Typeface::Ptr interSemiBold()
{
    static const juce::Typeface::Ptr face = loadFace (BinaryData::InterSemiBold_otf, BinaryData::InterSemiBold_otfSize);
    return face;
}

juce::Font uiFont (float height, bool semiBold)
{
    return juce::Font (semiBold ? interSemiBold() : interRegular()).withHeight (height);
}

InterFace interFaceFor (float height, bool bold) noexcept
{
    if (bold)
        return InterFace::semiBold;
    return height <= 11.0f ? InterFace::medium : InterFace::regular;
}

juce::Typeface::Ptr typefaceOf (InterFace face)
{
    switch (face)
    {
        case InterFace::medium:
            return interMedium();
        case InterFace::semiBold:
            return interSemiBold();
        case InterFace::regular:
            break;
    }
    return interRegular();
}
} // namespace orlisk::ui
