// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateText.h"

#include <cstring>

namespace orlisk::ports
{
namespace
{
// JUCE's alphabet: '.', 'A'-'Z', 'a'-'z', '0'-'9', '+', each standing for six bits, packed from the
// lowest bit of the first byte up.
int sixBitsOf (char c) noexcept
{
    // Gives each character of the alphabet its six-bit value ('a' 27, '0' 53) and -1 for any other
    // character, which makes decodeStateText refuse the text.
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (c - '0');
    if (c == '+')
        return 63;
    return -1;
}
} // namespace

juce::String encodeStateText (const juce::MemoryBlock& state) { return state.toBase64Encoding(); }

std::optional<juce::MemoryBlock> decodeStateText (const char* text, std::size_t size)
{
    if (text == nullptr)
        return std::nullopt;
    // memchr looks only within size, so the text need not be terminated; the first NUL ends it.
    const auto* end = static_cast<const char*> (std::memchr (text, 0, size));
    const std::size_t length = end != nullptr ? (std::size_t) (end - text) : size;

    // The byte count: decimal digits, then the dot.
    std::size_t pos = 0, bytes = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9')
    {
        bytes = bytes * 10 + (std::size_t) (text[pos] - '0');
        // Checked after each digit, so an overlong count is refused before it can overflow.
        if (bytes > maxStateBytes)
            return std::nullopt;
        ++pos;
    }
    // Refuses a text with no digits, with no dot after them, or with a count of zero.
    if (pos == 0 || pos >= length || text[pos] != '.' || bytes == 0)
        return std::nullopt;
    ++pos;

    // Each character carries six bits, so 3 bytes need (24+5)/6 = 4 characters and 4 bytes need
    // (32+5)/6 = 6. Any other length is refused.
    if (length - pos != (bytes * 8 + 5) / 6)
        return std::nullopt;

    juce::MemoryBlock block (bytes);
    auto* out = static_cast<unsigned char*> (block.getData());
    std::size_t written = 0;
    unsigned int pending = 0;
    int pendingBits = 0;
    for (; pos < length; ++pos)
    {
        const int bits = sixBitsOf (text[pos]);
        if (bits < 0)
            return std::nullopt;
        // Each character's bits go above those still pending, and a byte leaves from the low eight
        // once eight are ready. The last character's spare high bits are dropped.
        pending |= (unsigned int) bits << pendingBits;
        pendingBits += 6;
        if (pendingBits >= 8)
        {
            if (written < bytes)
                out[written++] = (unsigned char) (pending & 0xffu);
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    if (written != bytes)
        return std::nullopt;
    return block;
}

} // namespace orlisk::ports
