// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small, careless host for the built LV2 and LADSPA libraries: no host library, no JUCE, only
// dlopen and the two formats' C interfaces, so that what the tests count and check is the plug-in's
// own doing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlisk::hostile
{

struct PortInfo
{
    bool audio = false, output = false, toggled = false, enabled = false;
    std::string symbol;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
};

enum class Format
{
    lv2,
    ladspa,
};

// One plug-in of a library (the descriptor at an index), and instances of it.
class Plugin
{
public:
    virtual ~Plugin() = default;

    // Loads the library: for LV2 the bundle folder (its Turtle gives the ports), for LADSPA the
    // library file. Null with a message when that fails.
    static std::unique_ptr<Plugin> load (Format format, const std::string& path, int index, std::string& error);

    const std::vector<PortInfo>& ports() const { return portInfo; }
    Format format() const { return kind; }

    class Instance
    {
    public:
        virtual ~Instance() = default;
        virtual void connect (uint32_t port, float* data) = 0;
        virtual void activate() = 0;
        virtual void run (uint32_t samples) = 0;
        virtual void deactivate() = 0;
        // LV2 state: the text saved, or nothing when the plug-in has no state interface.
        virtual std::optional<std::string> save() = 0;
        // Hands the plug-in a state value of the given type (the atom URI) and bytes; the status.
        virtual int restore (const std::string& typeUri, const void* data, size_t size) = 0;
    };

    // Null when the plug-in refuses (the rate), as a host sees it. The block length is what the host
    // announces (LV2 options).
    virtual std::unique_ptr<Instance> instantiate (double rate, int blockLength) = 0;

protected:
    Format kind = Format::lv2;
    std::vector<PortInfo> portInfo;
};

// The LV2 state statuses the tests expect.
inline constexpr int stateSuccess = 0, stateUnknownError = 1, stateBadType = 2;

// JUCE's base64 form of a state ("<bytes>.<characters>"), for building damaged and edited states.
std::string encodeStateText (const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> decodeStateText (const std::string& text);

} // namespace orlisk::hostile
