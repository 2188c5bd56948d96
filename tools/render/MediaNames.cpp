// SPDX-License-Identifier: GPL-3.0-or-later
// The words every build of the media module says alike about what it writes.
#include "Media.h"

namespace orlisk::render::media
{
namespace
{
constexpr Container everyContainer[] = { Container::wav, Container::flac, Container::aiff, Container::mp3,
                                         Container::m4a, Container::opus, Container::ogg };
}

juce::String writableExtensions (const juce::String& prefix)
{
    juce::StringArray names;
    for (const auto c : everyContainer)
        if (canWrite (c))
            names.add (prefix + extensionOf (c));
    const auto last = names.strings.removeAndReturn (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
}

juce::String cannotWrite (Container container)
{
    if (canWrite (container))
        return {};
    return "this orlisk-render does not write " + describe (container) + " files; it writes "
           + writableExtensions (".");
}
} // namespace orlisk::render::media
