// SPDX-License-Identifier: GPL-3.0-or-later
// What every build of the media module does alike: the words about what it writes, the extension
// lookup, the check of an Ogg file's end.
#include "Media.h"
#include "MediaShared.h"

#include <algorithm>
#include <cstring>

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

std::optional<Container> containerForFile (const juce::File& file)
{
    return containerNamed (file.getFileExtension().trimCharactersAtStart ("."));
}

// An Ogg stream ends on a page marked as its last; a file cut short ends without one, or within a
// page. The last page is the one that ends exactly where the file does.
bool oggEndsCleanly (const juce::File& file)
{
    constexpr juce::int64 largestPage = 27 + 255 + 255 * 255;
    juce::FileInputStream in (file);
    const auto size = in.getTotalLength();
    const auto tailSize = std::min (size, largestPage);
    juce::MemoryBlock tail;
    if (! in.openedOk() || ! in.setPosition (size - tailSize) || in.readIntoMemoryBlock (tail, (ssize_t) tailSize) != (size_t) tailSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*> (tail.getData());
    for (auto at = tailSize - 27; at >= 0; --at)
    {
        if (std::memcmp (bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0)
            continue;
        const int segments = bytes[at + 26];
        if (at + 27 + segments > tailSize)
            continue;
        juce::int64 end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += bytes[at + 27 + i];
        if (end == tailSize)
            return (bytes[at + 5] & 0x04) != 0;
    }
    return false;
}
} // namespace orlisk::render::media
