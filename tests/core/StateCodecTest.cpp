// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StateCodec.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Adapts a memory block to the decoder's pointer and length interface.
std::optional<state::DecodedState> decode (const juce::MemoryBlock& bytes)
{
    return state::decode (bytes.getData(), (int) bytes.getSize());
}

// Builds raw bytes by hand, so a header can be made without going through the encoder.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
        block.append (&v, 1); // the low byte, on this little-endian machine
    return block;
}

// The entry's value as text, "none" without an entry.
juce::String valueIn (const juce::ValueTree& tree, const char* id)
{
    // Searches the root's children for the one whose id matches; text values come back as they are
    // and numbers come back through String (double).
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
        {
            const auto& value = child.getProperty ("value");
            return value.isString() ? value.toString() : juce::String ((double) value);
        }
    return "none";
}
} // namespace

TEST (StateCodec, writesTheWrapperAndTheRootAttributesAfterTheTreesOwn)
{
    juce::ValueTree tree (state::rootType);
    tree.setProperty ("carriedOver", "yes", nullptr);
    juce::ValueTree entry ("PARAM");
    entry.setProperty ("id", "compress", nullptr).setProperty ("value", 51.5, nullptr);
    tree.appendChild (entry, nullptr);

    // Encodes with program index 3 and oversampling quality 1.
    const auto bytes = state::encode (tree, 3, 1);
    ASSERT_GT (bytes.getSize(), 9u);
    const auto* raw = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (raw), 0x21324356u);
    // The length field counts the text bytes only. The size minus 9 removes the four magic bytes,
    // the four length bytes and the trailing zero byte checked next.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (raw + 4), (juce::uint32) bytes.getSize() - 9);
    EXPECT_EQ (raw[bytes.getSize() - 1], 0);

    const auto text = textOf (bytes);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.containsChar ('\n')) << text;
    // The tree's own attribute comes first; the program index, the state version and the quality
    // follow it on the root.
    EXPECT_TRUE (text.contains ("<HalvernOrliskState carriedOver=\"yes\" factoryPresetIndex=\"3\" stateVersion=\"706\" "
                                "oversamplingQuality=\"1\">"))
        << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"compress\" value=\"51.5\"/>")) << text;
    EXPECT_FALSE (tree.hasProperty ("stateVersion")); // the tree itself is left alone
}

TEST (StateCodec, refusesBytesThatAreNotAState)
{
    const auto valid = stateText ("stateVersion=\"706\"", { { "compress", "60" } });
    auto wrongMagic = wrapStateText (valid);
    // Overwrites the first byte of the magic number.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    auto zeroLength = wrapStateText (valid);
    // The second 32-bit word is the length field.
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;
    auto negativeLength = wrapStateText (valid);
    // Read as a signed int, this length is negative.
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000000u;
    auto shortLength = wrapStateText (valid); // the text ends inside the document
    static_cast<juce::uint32*> (shortLength.getData())[1] = 60;

    // An entity that names itself sends the XML parser into endless recursion.
    const juce::String selfReference = "<?xml version=\"1.0\"?><!DOCTYPE x [ <!ENTITY a \"&xxa;\"> ]>"
                                       "<HalvernOrliskState stateVersion=\"&a;\"/>";
    // A lead byte announcing more bytes than follow: the parser would read past the buffer.
    auto notUtf8 = wrapStateText (stateText ("stateVersion=\"706\" note=\"ab\"", { { "compress", "60" } }));
    // The offset of "ab" in the text plus the eight header bytes gives its position in the block.
    const int note = (int) textOf (notUtf8).indexOf ("ab") + 8;
    static_cast<char*> (notUtf8.getData())[note] = (char) 0xf8;
    // 100000 unclosed nested tags.
    juce::String deep = "<HalvernOrliskState>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "nothing", {} },
        { "eight bytes", bytesOf ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }) },
        { "wrong magic number", wrongMagic },
        { "length 0", zeroLength },
        { "length beyond the int range", negativeLength },
        { "text cut short by its length", shortLength },
        { "text that ends inside the root's opening tag",
          wrapStateText ("<?xml version=\"1.0\"?> <HalvernOrliskState factoryPresetIndex=\"2\"") },
        { "text that does not parse", wrapStateText ("<HalvernOrliskState stateVersion=\"706\"><PARAM") },
        { "plain text", wrapStateText ("compress=60") },
        { "text that is not UTF-8", notUtf8 },
        { "an attribute given twice",
          wrapStateText ("<HalvernOrliskState stateVersion=\"706\"><PARAM id=\"glue\" value=\"20\" value=\"60\"/>"
                         "</HalvernOrliskState>") },
        { "a value given once plainly and once in base64",
          wrapStateText ("<HalvernOrliskState><PARAM id=\"glue\" value=\"20\" base64:value=\"" +
                         juce::MemoryBlock ("60", 2).toBase64Encoding() + "\"/></HalvernOrliskState>") },
        { "another root tag", wrapStateText (stateText ("", { { "compress", "60" } }, "OtherPluginState")) },
        { "a document type declaration", wrapStateText (selfReference) },
        { "a processing instruction before text, on which the parser loops",
          wrapStateText ("<?xml version=\"1.0\"?><HalvernOrliskState><?\?>x</HalvernOrliskState>") },
        { "nesting deep enough to exhaust the stack", wrapStateText (deep) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (decode (c.bytes).has_value()) << c.what;
    // A null pointer is refused even when the size claims 100 bytes.
    EXPECT_FALSE (state::decode (nullptr, 100).has_value());
    EXPECT_TRUE (decode (wrapStateText (valid)).has_value());
}

TEST (StateCodec, acceptsTheRootTagInAnyCaseAndKeepsItsOwnType)
{
    const auto decoded =
        decode (wrapStateText (stateText ("stateVersion=\"706\"", { { "compress", "60" } }, "halvernORLISKstate")));
    ASSERT_TRUE (decoded.has_value());
    // The root tag is matched without regard to case, but the decoded tree always carries the
    // canonical type.
    EXPECT_EQ (decoded->tree.getType().toString(), "HalvernOrliskState");
    EXPECT_EQ (valueIn (decoded->tree, "compress"), "60");
}

TEST (StateCodec, usesTheTextThatIsThereWhenTheLengthClaimsMore)
{
    auto bytes = wrapStateText (stateText ("stateVersion=\"706\"", { { "compress", "60" } }));
    // The length claims far more than the block holds; decoding reads up to the real end of the
    // text and still succeeds.
    static_cast<juce::uint32*> (bytes.getData())[1] = 1000000;
    EXPECT_TRUE (decode (bytes).has_value());
}

// The program index is clamped to 0..6, as the cases 9 and 99999999999 show. Any quality above 0
// becomes 1. Text that does not start with a number reads as 0.
TEST (StateCodec, limitsTheProgramIndexAndReadsAnyPositiveQualityAsFourTimes)
{
    const struct
    {
        const char* attributes;
        int program, quality;
    } cases[] = {
        { "", 0, 0 },
        { "factoryPresetIndex=\"4\" oversamplingQuality=\"1\"", 4, 1 },
        { "factoryPresetIndex=\"9\" oversamplingQuality=\"2\"", 6, 1 },
        { "factoryPresetIndex=\"-3\" oversamplingQuality=\"-1\"", 0, 0 },
        { "factoryPresetIndex=\"2.9\" oversamplingQuality=\"0.9\"", 2, 0 },
        { "factoryPresetIndex=\"five\" oversamplingQuality=\"x4\"", 0, 0 },
        { "factoryPresetIndex=\"99999999999\" oversamplingQuality=\"99999999999\"", 6, 1 },
        { "factoryPresetIndex=\"-2147483648\" oversamplingQuality=\"-2147483648\"", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto decoded =
            decode (wrapStateText (stateText (juce::String ("stateVersion=\"706\" ") + c.attributes, {})));
        ASSERT_TRUE (decoded.has_value()) << c.attributes;
        EXPECT_EQ (decoded->factoryPresetIndex, c.program) << c.attributes;
        EXPECT_EQ (decoded->oversamplingQuality, c.quality) << c.attributes;
        // The decoder takes these three attributes off the root and returns them as fields, so the
        // tree no longer holds them.
        for (const char* key : { "factoryPresetIndex", "stateVersion", "oversamplingQuality" })
            EXPECT_FALSE (decoded->tree.hasProperty (key)) << key;
    }
}

// Leading spaces are skipped and anything after the digits is ignored ("  42 dB" gives 42). A plus
// sign or an empty string gives 0, and "1e3" stops at the e and gives 1. Fractions are cut toward
// zero, so -3.9 gives -3. Out-of-range values clamp to the int limits. NaN and a void var give 0,
// and true gives 1.
TEST (StateCodec, readsIntegersAsTheStoredFormatMeansThem)
{
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    const struct
    {
        juce::var value;
        int expected;
    } cases[] = {
        { "42", 42 },
        { "  42 dB", 42 },
        { "-7", -7 },
        { "4.7", 4 },
        { "-0.5", 0 },
        { "", 0 },
        { "+3", 0 },
        { "1e3", 1 },
        { "99999999999", highest },
        { "-99999999999", lowest },
        { "-2147483648", lowest },
        { 3.9, 3 },
        { -3.9, -3 },
        { 1.0e300, highest },
        { std::nan (""), 0 },
        { true, 1 },
        { (juce::int64) 1 << 40, highest },
        { juce::var(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (state::readInteger (c.value), c.expected) << c.value.toString();
}

// Unparsable text such as "lots" or "0x10" becomes 0. NaN, infinities and magnitudes from 1e39 up,
// while 1e30 is kept, remove the entry. Every kept value is stored as a number.
TEST (StateCodec, readsEveryValueAsANumberAndDropsWhatIsNone)
{
    const struct
    {
        const char* text;
        std::optional<double> number; // nothing: the entry is dropped and its parameter kept
    } cases[] = {
        { "51.6", 51.6 }, { "  5.5 dB", 5.5 }, { "+3", 3.0 },           { "-2.5", -2.5 }, { "1e30", 1.0e30 },
        { "lots", 0.0 },  { "", 0.0 },         { "0x10", 0.0 },         { "nan", {} },    { "-inf", {} },
        { "1e40", {} },   { "-1e39", {} },     { "1e99999999999", {} },
    };
    for (const auto& c : cases)
    {
        const auto decoded = decode (wrapStateText (stateText ("stateVersion=\"706\"", { { "glue", c.text } })));
        ASSERT_TRUE (decoded.has_value()) << c.text;
        const auto entry = decoded->tree.getChildWithProperty ("id", "glue");
        if (! c.number)
        {
            // The dropped entry leaves the parameter at whatever value it already holds.
            EXPECT_FALSE (entry.isValid()) << c.text;
            continue;
        }
        ASSERT_TRUE (entry.isValid()) << c.text;
        EXPECT_FALSE (entry.getProperty ("value").isString()) << c.text; // the tree never reads text
        EXPECT_DOUBLE_EQ ((double) entry.getProperty ("value"), *c.number) << c.text;
    }
}

TEST (StateCodec, migrationOnlyAddsMissingEntriesAndRenumbersRooms)
{
    // The oldest state: its three rooms pass through the list of seven onto today's three.
    const struct
    {
        const char* version;
        const char* roomMode; // nullptr: no entry
        const char* expected;
    } cases[] = {
        { "", nullptr, "1" }, { "", "0", "0" },    { "200", "1", "1" },        { "200", "2", "2" }, { "300", "3", "0" },
        { "600", "4", "1" },  { "600", "6", "2" }, { "600", "1", "0" },        { "601", "2", "1" }, { "601", "5", "1" },
        { "601", "9", "2" },  { "602", "1", "1" }, { "704", nullptr, "none" },
    };
    for (const auto& c : cases)
    {
        const auto attributes =
            juce::String (c.version).isEmpty() ? juce::String() : "stateVersion=\"" + juce::String (c.version) + "\"";
        const auto text = c.roomMode != nullptr
                              ? stateText (attributes, { { "roomMode", c.roomMode }, { "color", "70" } })
                              : stateText (attributes, { { "color", "70" } });
        const auto decoded = decode (wrapStateText (text));
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (valueIn (decoded->tree, "roomMode"), c.expected)
            << "version " << c.version << ", room " << (c.roomMode ? c.roomMode : "none");
        EXPECT_EQ (valueIn (decoded->tree, "color"), "70"); // an existing entry is never changed
    }
}

TEST (StateCodec, statesFromBeforeTheLoudnessTargetLoadWithAutoLevelInputReferenced)
{
    const struct
    {
        const char* version;
        const char* target; // nullptr: no entry
        const char* expected;
    } cases[] = {
        { "", nullptr, "0" }, { "605", nullptr, "0" }, { "704", nullptr, "0" }, { "704", "3", "3" }, { "705", nullptr, "none" },
    };
    for (const auto& c : cases)
    {
        const auto attributes =
            juce::String (c.version).isEmpty() ? juce::String() : "stateVersion=\"" + juce::String (c.version) + "\"";
        const auto text = c.target != nullptr ? stateText (attributes, { { "autoLevelTarget", c.target } })
                                              : stateText (attributes, { { "color", "70" } });
        const auto decoded = decode (wrapStateText (text));
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (valueIn (decoded->tree, "autoLevelTarget"), c.expected) << "version " << c.version;
    }
}

TEST (StateCodec, statesFromBeforeTheNoiseStagesLoadWithThemOff)
{
    const struct
    {
        const char* version;
        const char* id;
        const char* given; // nullptr: no entry
        const char* expected;
    } cases[] = {
        { "", "denoise", nullptr, "0" },   { "705", "denoise", nullptr, "0" }, { "705", "denoise", "40", "40" },
        { "706", "denoise", nullptr, "none" }, { "", "dehum", nullptr, "0" },  { "705", "dehum", nullptr, "0" },
        { "705", "dehum", "3", "3" },      { "706", "dehum", nullptr, "none" },
    };
    for (const auto& c : cases)
    {
        const auto attributes =
            juce::String (c.version).isEmpty() ? juce::String() : "stateVersion=\"" + juce::String (c.version) + "\"";
        const auto text = c.given != nullptr ? stateText (attributes, { { c.id, c.given } })
                                             : stateText (attributes, { { "color", "70" } });
        const auto decoded = decode (wrapStateText (text));
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (valueIn (decoded->tree, c.id), c.expected) << c.id << " in version " << c.version;
    }
}

TEST (StateCodec, anOldRootRoomAttributeIsRenumberedButNotMadeAnEntry)
{
    juce::ValueTree tree (state::rootType);
    tree.setProperty ("roomMode", "2", nullptr);
    // Migration here runs on the tree directly, from version 250.
    state::migrate (tree, 250);
    // The root attribute's room 2 becomes 6, but it stays a root attribute and gains no entry,
    // while a spaceEnabled entry of 0 is added.
    EXPECT_EQ ((int) tree.getProperty ("roomMode"), 6);
    EXPECT_EQ (valueIn (tree, "roomMode"), "none");
    EXPECT_EQ (valueIn (tree, "spaceEnabled"), "0");
}
