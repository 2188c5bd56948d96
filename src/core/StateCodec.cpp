// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateCodec.h"

#include "core/FactoryPresets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace orlisk::state
{
namespace
{
constexpr juce::uint32 xmlMagicNumber = 0x21324356; // JUCE's XML-in-binary wrapper
constexpr int headerBytes = 8;
// Longer than any name the preset menu shows (a user preset's name is at most 64 characters).
constexpr int maxPresetNameLength = 256;
// A state has one element per parameter. The parser and the tree recurse once per nesting level,
// so an element count far beyond that (and with it any nesting depth) is refused before parsing.
constexpr int maxMarkup = 1024;

const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };
const juce::Identifier programKey { "factoryPresetIndex" };
const juce::Identifier versionKey { "stateVersion" };
const juce::Identifier qualityKey { "oversamplingQuality" };
const juce::Identifier roomModeKey { "roomMode" };
const juce::Identifier presetNameKey { "presetName" };
const juce::Identifier presetChangedKey { "presetChanged" };
const juce::Identifier resetOnPlayKey { "loudnessResetOnPlay" };

bool isEntryFor (const juce::ValueTree& child, const char* id)
{
    return child.hasType (paramType) && child.getProperty (idKey).toString() == id;
}

bool hasEntry (const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
        if (isEntryFor (child, id))
            return true;
    return false;
}

// Adds an entry only for a parameter the state does not mention; an existing entry is never changed.
void ensure (juce::ValueTree& tree, const char* id, double value)
{
    if (hasEntry (tree, id))
        return;
    juce::ValueTree entry (paramType);
    entry.setProperty (idKey, id, nullptr);
    entry.setProperty (valueKey, value, nullptr);
    tree.appendChild (entry, nullptr);
}

// Rewrites every room mode entry; returns whether there was one. The parameter tree applies the
// last entry of an ID, so no entry may keep an old numbering.
template <typename Mapping> bool remapRoomMode (juce::ValueTree& tree, Mapping map)
{
    bool found = false;
    for (auto child : tree)
    {
        if (! isEntryFor (child, "roomMode"))
            continue;
        child.setProperty (valueKey, map (readInteger (child.getProperty (valueKey))), nullptr);
        found = true;
    }
    return found;
}

// The three rooms of the oldest states, as numbered in the later list of seven.
int oldestRoomToSeven (int mode) noexcept { return mode == 1 ? 5 : mode == 2 ? 6 : 0; }

// The list of seven rooms folded onto today's three.
int sevenRoomsToThree (int mode) noexcept { return mode < 2 ? 0 : mode <= 5 ? 1 : 2; }

// A value as a number: leading white space, a sign and the longest number that follows, 0 when
// none does. Locale-free and without JUCE's own reader, which overflows on a long exponent.
// Nothing for a number beyond a float's range or NaN, which the parameter tree cannot limit.
std::optional<double> readValue (const juce::var& value)
{
    double d = 0.0;
    if (value.isString())
    {
        const auto text = value.toString().trimStart().toStdString();
        const char* first = text.data();
        const char* last = first + text.size();
        const bool negative = first != last && *first == '-';
        if (first != last && (*first == '-' || *first == '+'))
            ++first;
        const auto [end, error] = std::from_chars (first, last, d);
        if (error == std::errc::result_out_of_range)
            return std::nullopt;
        if (error != std::errc() || end == first)
            d = 0.0;
        if (negative)
            d = -d;
    }
    else
    {
        d = (double) value;
    }
    if (! std::isfinite (d) || ! std::isfinite ((float) d))
        return std::nullopt;
    return d;
}

// XML allows an attribute once, but the parser keeps every copy (and "base64:value" becomes a
// second "value"): the parameter tree would then restore one copy and save another.
bool hasRepeatedProperties (const juce::ValueTree& tree)
{
    std::vector<juce::ValueTree> pending { tree };
    std::vector<const void*> names;
    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();
        names.clear();
        for (int i = 0; i < node.getNumProperties(); ++i)
            names.push_back (node.getPropertyName (i).getCharPointer().getAddress()); // pooled: one address a name
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;
        for (const auto& child : node)
            pending.push_back (child);
    }
    return false;
}

// Every entry's value becomes a number here, so the parameter tree never reads text itself; an
// entry whose value is no usable number is dropped, and its parameter keeps its value.
void readValuesAsNumbers (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto entry = tree.getChild (i);
        if (! entry.hasProperty (valueKey))
            continue; // no value: the tree uses the parameter's default, as it always has
        if (const auto number = readValue (entry.getProperty (valueKey)))
            entry.setProperty (valueKey, *number, nullptr);
        else
            tree.removeChild (i, nullptr);
    }
}
} // namespace

int readInteger (const juce::var& value) noexcept
{
    constexpr auto lowest = (juce::int64) std::numeric_limits<int>::min();
    constexpr auto highest = (juce::int64) std::numeric_limits<int>::max();

    if (value.isString())
    {
        // Leading white space, an optional minus sign and digits, as the stored format has always
        // been read; anything else ends the number.
        auto text = value.toString().getCharPointer().findEndOfWhitespace();
        const bool negative = *text == '-';
        if (negative)
            ++text;
        juce::int64 magnitude = 0;
        for (auto c = text.getAndAdvance(); c >= '0' && c <= '9'; c = text.getAndAdvance())
            magnitude = std::min (magnitude * 10 + (c - '0'), highest + 1);
        return (int) juce::jlimit (lowest, highest, negative ? -magnitude : magnitude);
    }
    if (value.isDouble())
    {
        const double d = value;
        return std::isnan (d) ? 0 : (int) juce::jlimit ((double) lowest, (double) highest, std::trunc (d));
    }
    if (value.isInt() || value.isInt64() || value.isBool())
        return (int) juce::jlimit (lowest, highest, (juce::int64) value);
    return 0;
}

juce::MemoryBlock encode (const juce::ValueTree& parameterTree, int factoryPresetIndex, int oversamplingQuality,
                          const LoadedPreset& loadedPreset, std::optional<bool> loudnessResetOnPlay)
{
    auto copy = parameterTree.createCopy();
    copy.setProperty (programKey, factoryPresetIndex, nullptr);
    copy.setProperty (versionKey, currentVersion, nullptr);
    copy.setProperty (qualityKey, oversamplingQuality, nullptr);
    if (loadedPreset.name.isNotEmpty())
    {
        copy.setProperty (presetNameKey, loadedPreset.name, nullptr);
        copy.setProperty (presetChangedKey, loadedPreset.changed ? 1 : 0, nullptr);
    }
    if (loudnessResetOnPlay)
        copy.setProperty (resetOnPlayKey, *loudnessResetOnPlay ? 1 : 0, nullptr);

    juce::MemoryBlock block;
    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> parseXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};
    if (juce::ByteOrder::littleEndianInt (data) != xmlMagicNumber)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    // The parser steps over a multi-byte sequence without looking at what it skips, so text that is
    // not UTF-8 could take it past the end of the buffer.
    const auto* utf8 = static_cast<const char*> (data) + headerBytes;
    const int textBytes = std::min (sizeInBytes - headerBytes, length);
    if (! juce::CharPointer_UTF8::isValidString (utf8, textBytes))
        return {};
    const auto text = juce::String::fromUTF8 (utf8, textBytes);
    // A state never carries one, and the parser's entity expansion can recurse without end.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {};
    // The parser loops for ever on a processing instruction followed by text inside an element; a
    // state has none after the XML declaration it starts with.
    const auto afterDeclaration =
        text.trimStart().startsWith ("<?xml") ? text.fromFirstOccurrenceOf ("?>", false, false) : text;
    if (afterDeclaration.contains ("<?"))
        return {};
    // The parser accepts a document that ends inside the root's opening tag, which would restore
    // a truncated state as the oldest kind: a complete document ends with a closing '>'.
    if (! text.trimEnd().endsWithChar ('>'))
        return {};
    int markup = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '<' && ++markup > maxMarkup)
            return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType))
        return {};
    return xml;
}

std::optional<DecodedState> decode (const void* data, int sizeInBytes)
{
    const auto xml = parseXml (data, sizeInBytes);
    if (xml == nullptr)
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || hasRepeatedProperties (tree))
        return std::nullopt;
    if (tree.getType().toString() != rootType)
    {
        // The tag matched in another letter case: keep the tree's own type, so the next save
        // writes the usual root tag.
        juce::ValueTree renamed (rootType);
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }

    DecodedState state;
    state.factoryPresetIndex = juce::jlimit (0, numFactoryPresets - 1, readInteger (tree.getProperty (programKey)));
    state.oversamplingQuality = readInteger (tree.getProperty (qualityKey)) > 0 ? 1 : 0;

    // A name that is not text (an attribute repeated by hand, say) is no name.
    if (tree.getProperty (presetNameKey).isString())
        state.loadedPreset.name = tree.getProperty (presetNameKey).toString().substring (0, maxPresetNameLength);
    state.loadedPreset.changed = readInteger (tree.getProperty (presetChangedKey)) != 0;
    if (tree.hasProperty (resetOnPlayKey))
        state.loudnessResetOnPlay = readInteger (tree.getProperty (resetOnPlayKey)) != 0;

    migrate (tree, readInteger (tree.getProperty (versionKey)));
    for (const auto& key : { programKey, versionKey, qualityKey, presetNameKey, presetChangedKey, resetOnPlayKey })
        tree.removeProperty (key, nullptr);
    readValuesAsNumbers (tree);

    state.tree = tree;
    return state;
}

juce::String parameterSignature (juce::AudioProcessor& processor, int oversamplingQuality)
{
    juce::String signature;
    signature.preallocateBytes (512);
    for (auto* parameter : processor.getParameters())
        signature << juce::String ((double) parameter->getValue(), 7) << ";";
    signature << "os=" << oversamplingQuality;
    return signature;
}

void migrate (juce::ValueTree& tree, int fromVersion)
{
    // Each step brings the states up to one former version; a state runs every step from its own on.
    if (fromVersion <= 300)
    {
        // The oldest states: three rooms, renumbered here as in the later list of seven; an
        // oldest state without a room chose the control room, 5 in that list.
        if (! remapRoomMode (tree, oldestRoomToSeven))
        {
            if (tree.hasProperty (roomModeKey))
                tree.setProperty (roomModeKey, oldestRoomToSeven (readInteger (tree.getProperty (roomModeKey))),
                                  nullptr);
            else
                ensure (tree, "roomMode", 5);
        }
        ensure (tree, "spaceEnabled", 0);
    }
    if (fromVersion <= 399)
    {
        ensure (tree, "color", 10);
        ensure (tree, "colorType", 1);
        ensure (tree, "glue", 15);
    }
    if (fromVersion <= 499)
    {
        ensure (tree, "lowCutMode", 1);
        ensure (tree, "compressEnabled", 1);
        ensure (tree, "eqEnabled", 1);
        ensure (tree, "densityEnabled", 1);
    }
    if (fromVersion <= 502)
        ensure (tree, "microShiftMode", 1);
    if (fromVersion <= 505)
    {
        ensure (tree, "broadcastFit", 0);
        ensure (tree, "broadcastFitProfile", 0);
    }
    if (fromVersion <= 506)
    {
        ensure (tree, "roomTilt", 0);
        ensure (tree, "ceiling", -0.3);
    }
    if (fromVersion <= 507)
        ensure (tree, "widthTilt", 0);
    if (fromVersion <= 601)
        remapRoomMode (tree, sevenRoomsToThree);
    if (fromVersion <= 605)
        ensure (tree, "autoLevel", 0);
    if (fromVersion <= 703)
        ensure (tree, "gate", 0);
    // Auto Level was input-referenced before it could aim at a loudness.
    if (fromVersion <= 704)
        ensure (tree, "autoLevelTarget", 0);
    if (fromVersion <= 705)
    {
        ensure (tree, "denoise", 0);
        ensure (tree, "dehum", 0);
    }
}

} // namespace orlisk::state
