// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginHost.h"

#include <ladspa.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace orlisk::hostile
{
namespace
{
// --- JUCE's base64 alphabet, six bits a character from the lowest bit of the first byte up.
const char* const alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// --- The ports of one plug-in in our own Turtle: the [ ... ] blocks with an lv2:index inside the
// statement about the plug-in's URI.
std::vector<std::string> portBlocks (const std::string& ttl, const std::string& uri)
{
    std::vector<std::string> blocks;
    // The subject is searched as a newline followed by the bracketed URI, so it only matches where
    // a statement starts a line.
    const auto subject = "\n<" + uri + ">";
    auto start = ttl.find (subject);
    // A match must be followed by whitespace to count as the statement's subject; any other match
    // is skipped by searching again from one character past it. At the end of the text the index
    // equals size() and reads the string's terminating null, which is not whitespace.
    while (start != std::string::npos && ! std::isspace ((unsigned char) ttl[start + subject.size()]))
        start = ttl.find (subject, start + 1);
    if (start == std::string::npos)
        return blocks;
    // depth counts open brackets; blockStart remembers where the outermost one opened, so nested
    // scale-point brackets stay inside the block they belong to.
    int depth = 0;
    size_t blockStart = 0;
    for (size_t i = start + subject.size(); i < ttl.size(); ++i)
    {
        const char c = ttl[i];
        // Quoted strings and IRIs are skipped whole so that brackets or dots inside them are not
        // counted. One that is never closed ends the scan with the blocks found so far.
        if (c == '"')
        {
            i = ttl.find ('"', i + 1);
            if (i == std::string::npos)
                break;
        }
        else if (c == '<')
        {
            i = ttl.find ('>', i + 1);
            if (i == std::string::npos)
                break;
        }
        else if (c == '[')
        {
            // Only a bracket opened at depth zero starts a new block.
            if (depth++ == 0)
                blockStart = i;
        }
        else if (c == ']')
        {
            if (--depth == 0)
            {
                auto block = ttl.substr (blockStart, i - blockStart + 1);
                // Bracketed values without an lv2:index are dropped, so only port descriptions are
                // returned.
                if (block.find ("lv2:index") != std::string::npos)
                    blocks.push_back (block);
            }
        }
        else if (c == '.' && depth == 0 && i + 1 < ttl.size() && std::isspace ((unsigned char) ttl[i + 1]))
        {
            // A dot at depth zero followed by whitespace ends the plug-in's statement. A dot
            // inside a number such as 0.5 is followed by a digit, so it does not stop the scan.
            break;
        }
    }
    return blocks;
}

// The number after a predicate at the block's own level (not inside a scale point).
std::optional<double> numberAfter (const std::string& block, const std::string& predicate)
{
    // The block's own opening bracket raises depth to 1, so depth 1 is the port's own level and
    // anything deeper is a nested scale point.
    int depth = 0;
    for (size_t i = 0; i < block.size(); ++i)
    {
        if (block[i] == '[')
            ++depth;
        else if (block[i] == ']')
            --depth;
        else if (block[i] == '"')
            i = block.find ('"', i + 1);
        else if (depth == 1 && block.compare (i, predicate.size(), predicate) == 0
                 && std::isspace ((unsigned char) block[i + predicate.size()]))
            return std::strtod (block.c_str() + i + predicate.size(), nullptr);
        // A quote with no closing partner sets i to npos, which ends the loop instead of wrapping
        // the index around.
        if (i == std::string::npos)
            break;
    }
    return std::nullopt;
}

// Returns the quoted text after the predicate, or an empty string when the predicate plus space
// plus quote is absent. Unlike numberAfter, it matches at any depth. With no closing quote, substr
// takes the rest of the block.
std::string stringAfter (const std::string& block, const std::string& predicate)
{
    const auto at = block.find (predicate + " \"");
    if (at == std::string::npos)
        return {};
    const auto first = at + predicate.size() + 2;
    return block.substr (first, block.find ('"', first) - first);
}

// A plain substring test anywhere in the block, nested brackets included.
bool has (const std::string& block, const char* word) { return block.find (word) != std::string::npos; }

// --- LV2
class UridMap
{
public:
    // URIDs are the position in uris plus one, so the first URI mapped gets 1 and 0 is never
    // handed out. Lookup is a linear search; a repeated URI returns its earlier number.
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    // Any number outside 1..size, including 0, unmaps to an empty string.
    std::string unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
    }

    // The feature passes this object as its handle, and a captureless lambda converts to the plain
    // function pointer that LV2_URID_Map expects.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// One map is shared by the whole process, built on first use, so a URI has the same number in
// every plug-in and instance, and save and restore can unmap keys that the plug-in mapped.
UridMap& urids()
{
    static UridMap m;
    return m;
}

class Lv2Plugin final : public Plugin
{
public:
    Lv2Plugin (void* libraryIn, const LV2_Descriptor* d, std::string bundleIn)
        : library (libraryIn), descriptor (d), bundle (std::move (bundleIn))
    {
    }

    // The descriptor and every function it points to live in this library. Instances created from
    // it must therefore be destroyed before the plug-in.
    ~Lv2Plugin() override { dlclose (library); }

    bool readPorts (std::string& error)
    {
        // A missing or unreadable file yields empty text, which ends in the "no ports" error
        // below.
        std::ifstream in (bundle + "/ORLISK.ttl");
        std::stringstream text;
        text << in.rdbuf();
        const auto blocks = portBlocks (text.str(), descriptor->URI);
        if (blocks.empty())
        {
            error = "no ports for " + std::string (descriptor->URI) + " in " + bundle + "/ORLISK.ttl";
            return false;
        }
        // The number of blocks sets the port count. Each block's lv2:index must fall in
        // 0..count-1.
        portInfo.resize (blocks.size());
        for (const auto& block : blocks)
        {
            // A missing index becomes -1, which the size_t cast turns into the largest value, so
            // it fails the range check.
            const auto index = (size_t) numberAfter (block, "lv2:index").value_or (-1);
            if (index >= portInfo.size())
            {
                error = "a port index out of order";
                return false;
            }
            auto& p = portInfo[index];
            p.audio = has (block, "lv2:AudioPort");
            p.output = has (block, "lv2:OutputPort");
            p.toggled = has (block, "lv2:toggled");
            p.enabled = has (block, "lv2:enabled");
            p.symbol = stringAfter (block, "lv2:symbol");
            // Absent bounds default to 0..1, and an absent default falls back to the minimum. A
            // port with lv2:minimum -12 and no lv2:default therefore starts at -12.
            p.minimum = (float) numberAfter (block, "lv2:minimum").value_or (0.0);
            p.maximum = (float) numberAfter (block, "lv2:maximum").value_or (1.0);
            p.defaultValue = (float) numberAfter (block, "lv2:default").value_or (p.minimum);
        }
        return true;
    }

    class Lv2Instance final : public Instance
    {
    public:
        Lv2Instance (const LV2_Descriptor* d, LV2_Handle h) : descriptor (d), handle (h) {}

        // The destructor deactivates only after activate() has run without a matching
        // deactivate(), then always calls cleanup.
        ~Lv2Instance() override
        {
            if (active)
                descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }

        void connect (uint32_t port, float* data) override { descriptor->connect_port (handle, port, data); }
        void activate() override
        {
            if (descriptor->activate != nullptr)
                descriptor->activate (handle);
            // active is set even when the plug-in has no activate function, so deactivate and the
            // destructor treat it the same way.
            active = true;
        }
        void run (uint32_t samples) override { descriptor->run (handle, samples); }
        void deactivate() override
        {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate (handle);
            active = false;
        }

        // The state extension is looked up on every call; a descriptor without extension_data has
        // no state.
        const LV2_State_Interface* stateInterface() const
        {
            return descriptor->extension_data == nullptr
                       ? nullptr
                       : static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        }

        std::optional<std::string> save() override
        {
            const auto* state = stateInterface();
            if (state == nullptr)
                return std::nullopt;
            // saved is cleared first, so a value from an earlier save cannot be returned.
            saved.reset();
            const auto status = state->save (
                handle,
                [] (LV2_State_Handle h, uint32_t key, const void* value, size_t valueSize, uint32_t, uint32_t) -> LV2_State_Status {
                    auto& self = *static_cast<Lv2Instance*> (h);
                    // Only a key whose URI contains "StateString" is kept, cut at the first null
                    // byte within valueSize. Other keys are accepted and discarded.
                    if (urids().unmap (key).find ("StateString") != std::string::npos)
                        self.saved = std::string (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), valueSize));
                    return LV2_STATE_SUCCESS;
                },
                this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
            // The result is nullopt both when the save fails and when the plug-in stored no
            // matching key.
            return status == LV2_STATE_SUCCESS ? saved : std::nullopt;
        }

        int restore (const std::string& typeUri, const void* data, size_t size) override
        {
            const auto* state = stateInterface();
            if (state == nullptr)
                return -1;
            // Only the pointer is recorded, not a copy, so the caller's buffer must stay valid for
            // the whole restore call. The type URI is mapped through the shared map, so the
            // plug-in can compare it with its own URIDs.
            offered = { urids().map (typeUri.c_str()), data, size };
            // The result is the plug-in's LV2_State_Status, where 0 is success, or -1 when there
            // is no state interface. The retrieve callback offers the same data for any key
            // containing "StateString" and nothing for other keys.
            return state->restore (
                handle,
                [] (LV2_State_Handle h, uint32_t key, size_t* sizeOut, uint32_t* typeOut, uint32_t* flagsOut) -> const void* {
                    auto& self = *static_cast<Lv2Instance*> (h);
                    if (urids().unmap (key).find ("StateString") == std::string::npos)
                        return nullptr;
                    *sizeOut = self.offered.size;
                    *typeOut = self.offered.type;
                    *flagsOut = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                    return self.offered.data;
                },
                this, 0, nullptr);
        }

    private:
        const LV2_Descriptor* descriptor;
        LV2_Handle handle;
        bool active = false;
        std::optional<std::string> saved;
        struct Offered
        {
            LV2_URID type = 0;
            const void* data = nullptr;
            size_t size = 0;
        } offered;
    };

    std::unique_ptr<Instance> instantiate (double rate, int blockLength) override
    {
        auto atomInt = urids().map (LV2_ATOM__Int);
        int32_t length = blockLength;
        // The options list ends with an all-zero entry. Its one real option gives maxBlockLength
        // as an Atom Int that points at the local length.
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, urids().map (LV2_BUF_SIZE__maxBlockLength), sizeof length, atomInt, &length },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &urids().feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        // The option and feature arrays live in this stack frame, so they are valid only during
        // the instantiate call.
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };
        auto handle = descriptor->instantiate (descriptor, rate, bundle.c_str(), features);
        if (handle == nullptr)
            return nullptr;
        return std::make_unique<Lv2Instance> (descriptor, handle);
    }

private:
    void* library;
    const LV2_Descriptor* descriptor;
    std::string bundle;
};

// --- LADSPA
// The value a host starts a port on, from the port's default hint.
float defaultOf (LADSPA_PortRangeHintDescriptor hint, float lo, float hi)
{
    // The low, middle and high hints mix the bounds linearly. For lo 0 and hi 100 they give 25, 50
    // and 75. Every hint not listed, including none, starts at the lower bound.
    switch (hint & LADSPA_HINT_DEFAULT_MASK)
    {
        case LADSPA_HINT_DEFAULT_LOW: return 0.75f * lo + 0.25f * hi;
        case LADSPA_HINT_DEFAULT_MIDDLE: return 0.5f * (lo + hi);
        case LADSPA_HINT_DEFAULT_HIGH: return 0.25f * lo + 0.75f * hi;
        case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
        case LADSPA_HINT_DEFAULT_0: return 0.0f;
        case LADSPA_HINT_DEFAULT_1: return 1.0f;
        case LADSPA_HINT_DEFAULT_100: return 100.0f;
        case LADSPA_HINT_DEFAULT_440: return 440.0f;
        default: return lo;
    }
}

class LadspaPlugin final : public Plugin
{
public:
    LadspaPlugin (void* libraryIn, const LADSPA_Descriptor* d) : library (libraryIn), descriptor (d)
    {
        // LADSPA ports come straight from the descriptor's parallel arrays, so no file is read,
        // unlike LV2.
        kind = Format::ladspa;
        for (unsigned long i = 0; i < d->PortCount; ++i)
        {
            PortInfo p;
            const auto kindOf = d->PortDescriptors[i];
            const auto& hint = d->PortRangeHints[i];
            p.audio = LADSPA_IS_PORT_AUDIO (kindOf);
            p.output = LADSPA_IS_PORT_OUTPUT (kindOf);
            p.toggled = LADSPA_IS_HINT_TOGGLED (hint.HintDescriptor);
            p.symbol = d->PortNames[i];
            // A toggled port is forced to the range 0..1 whatever bounds it declares.
            p.minimum = p.toggled ? 0.0f : hint.LowerBound;
            p.maximum = p.toggled ? 1.0f : hint.UpperBound;
            p.defaultValue = defaultOf (hint.HintDescriptor, p.minimum, p.maximum);
            portInfo.push_back (p);
        }
    }

    ~LadspaPlugin() override { dlclose (library); }

    class LadspaInstance final : public Instance
    {
    public:
        LadspaInstance (const LADSPA_Descriptor* d, LADSPA_Handle h) : descriptor (d), handle (h) {}
        // Unlike the LV2 instance, this destructor checks that deactivate exists before calling
        // it.
        ~LadspaInstance() override
        {
            if (active && descriptor->deactivate != nullptr)
                descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
        void connect (uint32_t port, float* data) override { descriptor->connect_port (handle, port, data); }
        void activate() override
        {
            if (descriptor->activate != nullptr)
                descriptor->activate (handle);
            active = true;
        }
        void run (uint32_t samples) override { descriptor->run (handle, samples); }
        void deactivate() override
        {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate (handle);
            active = false;
        }
        // LADSPA has no state, so save always gives nullopt and restore always gives -1.
        std::optional<std::string> save() override { return std::nullopt; }
        int restore (const std::string&, const void*, size_t) override { return -1; }

    private:
        const LADSPA_Descriptor* descriptor;
        LADSPA_Handle handle;
        bool active = false;
    };

    std::unique_ptr<Instance> instantiate (double rate, int) override
    {
        // LADSPA's rate is a whole number: what a host would pass for a rate that is not one.
        const auto whole = std::isfinite (rate) && rate >= 0.0 && rate < 1.0e12 ? (unsigned long) rate : 0ul;
        // A rate of 48000.9 truncates to 48000. NaN, infinity, negative rates and rates of 1e12 or
        // more all become 0.
        auto handle = descriptor->instantiate (descriptor, whole);
        return handle == nullptr ? nullptr : std::make_unique<LadspaInstance> (descriptor, handle);
    }

private:
    void* library;
    const LADSPA_Descriptor* descriptor;
};
} // namespace

std::unique_ptr<Plugin> Plugin::load (Format format, const std::string& path, int index, std::string& error)
{
    // For LV2 the path is a bundle directory holding a library with a fixed name; for LADSPA it is
    // the library file itself.
    const auto file = format == Format::lv2 ? path + "/ORLISK.so" : path;
    // RTLD_NOW resolves every symbol at load time, so unresolved symbols fail here rather than
    // mid-run. RTLD_LOCAL keeps this library's symbols out of later lookups.
    void* library = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    if (format == Format::ladspa)
    {
        auto entry = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor"));
        const auto* d = entry != nullptr ? entry ((unsigned long) index) : nullptr;
        if (d == nullptr)
        {
            error = "no LADSPA descriptor " + std::to_string (index) + " in " + file;
            // Every failure path closes the library. On success, ownership passes to the returned
            // plug-in, whose destructor closes it.
            dlclose (library);
            return nullptr;
        }
        return std::make_unique<LadspaPlugin> (library, d);
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const auto* d = entry != nullptr ? entry ((uint32_t) index) : nullptr;
    if (d == nullptr)
    {
        error = "no LV2 descriptor " + std::to_string (index) + " in " + file;
        dlclose (library);
        return nullptr;
    }
    auto plugin = std::make_unique<Lv2Plugin> (library, d, path);
    // If readPorts fails, the plug-in is destroyed on return, which closes its library; the error
    // text has already been set.
    if (! plugin->readPorts (error))
        return nullptr;
    return plugin;
}

std::string encodeStateText (const std::vector<uint8_t>& bytes)
{
    // The text is the byte count, a dot, then one character per six bits, least significant bit
    // first. The byte 0x41 (bits 0 and 6) encodes as "1.AA", and an empty vector as "0.".
    std::string text = std::to_string (bytes.size()) + ".";
    // This rounds up: 8 bits need (8+5)/6 = 2 characters. Bits past the last byte read as zero.
    const size_t chars = (bytes.size() * 8 + 5) / 6;
    for (size_t i = 0; i < chars; ++i)
    {
        int value = 0;
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = i * 6 + (size_t) b;
            if (bit / 8 < bytes.size() && ((bytes[bit / 8] >> (bit % 8)) & 1))
                value |= 1 << b;
        }
        text += alphabet[value];
    }
    return text;
}

std::optional<std::vector<uint8_t>> decodeStateText (const std::string& text)
{
    // A missing dot or an empty size field gives nullopt. A size that std::stoul cannot parse
    // throws instead.
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const auto size = (size_t) std::stoul (text.substr (0, dot));
    // The buffer starts zeroed at the stated size. Characters that run short leave the trailing
    // bytes zero, and bits beyond the size are ignored.
    std::vector<uint8_t> bytes (size);
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* at = std::strchr (alphabet, text[i]);
        // std::strchr also finds the string's terminating null, so a null character in the text
        // must be rejected separately.
        if (at == nullptr || text[i] == 0)
            return std::nullopt;
        // Each character's position in the alphabet is its six-bit value. Decoding "1.AA" sets bit
        // 0 and bit 6 of byte 0, giving back 0x41.
        const int value = (int) (at - alphabet);
        for (int b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < size && ((value >> b) & 1))
                bytes[bit / 8] = (uint8_t) (bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

} // namespace orlisk::hostile
