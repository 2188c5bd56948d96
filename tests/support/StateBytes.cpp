// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateBytes.h"

#include <stdexcept>

namespace orlisk::test
{

juce::MemoryBlock wrapStateText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The header is a 4-byte int, then the UTF-8 byte count, then the text and a zero byte. textOf
    // relies on these 8 header bytes plus the terminator.
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

juce::String stateText (const juce::String& rootAttributes,
                        std::initializer_list<std::pair<const char*, const char*>> entries, const juce::String& rootTag)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootTag + " " + rootAttributes + ">";
    for (const auto& [id, value] : entries)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return text + "</" + rootTag + ">";
}

juce::String textOf (const juce::MemoryBlock& state)
{
    // A block no larger than header plus terminator holds no text and gives an empty string.
    if (state.getSize() <= 9)
        return {};
    // Skips the 8 header bytes and drops the final zero: a 20-byte block yields 11 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

void restore (HalvernOrliskAudioProcessor& processor, const juce::MemoryBlock& state)
{
    // The bytes go to the processor exactly as a host would hand them over.
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

float valueOf (const HalvernOrliskAudioProcessor& processor, const char* id)
{
    // The raw value is in the parameter's own units; an unknown ID throws.
    auto* raw = processor.apvts.getRawParameterValue (id);
    if (raw == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return raw->load();
}

} // namespace orlisk::test
