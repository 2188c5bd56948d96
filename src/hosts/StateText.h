// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The processor's state as the text the LV2 build stores: JUCE's base64 form ("<bytes>.<characters>"),
// which the earlier build wrote too. Reading it is strict, since a project file may be damaged or
// hostile: the text is read only within the size given, and anything but exactly the characters the
// byte count needs is refused, rather than decoded in part.
namespace orlisk::ports
{

// No state is near this size (a few kilobytes); a larger count is a damaged file, never an allocation.
inline constexpr std::size_t maxStateBytes = 1 << 20;

juce::String encodeStateText (const juce::MemoryBlock& state);

// The bytes, or nothing when the text is not exactly one state's worth of that form. A terminating
// NUL inside `size` ends the text.
std::optional<juce::MemoryBlock> decodeStateText (const char* text, std::size_t size);

} // namespace orlisk::ports
