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

// The decoded faces live until JUCE shuts down, with its own font caches: a static would outlive
// them, and in a plug-in stay until the host unloads the library.
class InterFaces : public juce::DeletedAtShutdown
{
public:
    ~InterFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular = loadFace (BinaryData::InterRegular_otf, BinaryData::InterRegular_otfSize);
    const juce::Typeface::Ptr medium = loadFace (BinaryData::InterMedium_otf, BinaryData::InterMedium_otfSize);
    const juce::Typeface::Ptr semiBold = loadFace (BinaryData::InterSemiBold_otf, BinaryData::InterSemiBold_otfSize);

    JUCE_DECLARE_SINGLETON (InterFaces, false)
};

JUCE_IMPLEMENT_SINGLETON (InterFaces)
} // namespace

juce::Typeface::Ptr interRegular()
{
    return InterFaces::getInstance()->regular;
}

juce::Typeface::Ptr interMedium()
{
    return InterFaces::getInstance()->medium;
}

juce::Typeface::Ptr interSemiBold()
{
    return InterFaces::getInstance()->semiBold;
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
