// SPDX-License-Identifier: GPL-3.0-or-later
// ORLISK as two LV2 plug-ins, stereo and mono: the ports of PortLayout.h, the state extension, and
// the editor as a UI for hosts that give it the instance. No host feature is required: without a
// URID map there is no state to save, without options the block length is a guess that longer runs
// are cut to.
#include "Lv2Shared.h"
#include "hosts/StateText.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <iterator>

namespace orlisk::lv2
{
namespace
{
// The largest block a host promises, or 0 when it does not say.
int announcedBlockLength (const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr)
        return 0;
    const auto atomInt = map->map (map->handle, LV2_ATOM__Int);
    const auto maxLength = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalLength = map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength);
    int found = 0;
    for (auto* o = options; o->key != 0; ++o)
        if ((o->key == maxLength || (o->key == nominalLength && found == 0)) && o->type == atomInt && o->value != nullptr)
            found = *static_cast<const int32_t*> (o->value);
    return found;
}

namespace runtime = formats::runtime;

ports::Channels channelsOf (const LV2_Descriptor* descriptor)
{
    return descriptor != nullptr && std::strcmp (descriptor->URI, monoPluginUri) == 0 ? ports::Channels::mono
                                                                                      : ports::Channels::stereo;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features)
{
    // A rate the chain is not designed for is refused, not run as another or allocated for.
    if (! HalvernOrliskAudioProcessor::supportsSampleRate (rate))
        return nullptr;
    auto* map = static_cast<const LV2_URID_Map*> (feature (features, LV2_URID__map));
    auto* options = static_cast<const LV2_Options_Option*> (feature (features, LV2_OPTIONS__options));
    return runtime::create<Instance> (rate, announcedBlockLength (options, map), map, channelsOf (descriptor));
}

void cleanup (LV2_Handle h) noexcept { runtime::destroy (static_cast<Instance*> (h)); }

Instance& self (LV2_Handle h) { return *static_cast<Instance*> (h); }

void activate (LV2_Handle h) noexcept
{
    try
    {
        const runtime::Lock lock;
        self (h).bridge.activate();
    }
    catch (...)
    {
    }
}

LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                       const LV2_Feature* const*) noexcept
{
    auto& instance = self (h);
    if (instance.keys.state == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    try
    {
        // The processor's state as base64 text under the key the earlier build used, so projects
        // move between the two in both directions. The host hears of it outside the lock: it may
        // call back in from another thread.
        juce::String text;
        {
            const runtime::Lock lock;
            text = ports::encodeStateText (instance.bridge.saveState());
        }
        return store (handle, instance.keys.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1,
                      instance.keys.atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// A stored state restores whole or not at all: text that is not exactly a state's, or bytes that do
// not decode as one, leave every parameter as it was and are reported.
LV2_State_Status restoreFrom (Instance& instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    if (const auto* data = retrieve (handle, instance.keys.state, &size, &type, &flags); data != nullptr)
    {
        if (type != instance.keys.atomString)
            return LV2_STATE_ERR_BAD_TYPE;
        const auto bytes = ports::decodeStateText (static_cast<const char*> (data), size);
        if (! bytes)
            return LV2_STATE_ERR_UNKNOWN;
        const runtime::Lock lock;
        return instance.bridge.restoreState (bytes->getData(), (int) bytes->getSize()) ? LV2_STATE_SUCCESS
                                                                                        : LV2_STATE_ERR_UNKNOWN;
    }
    // A factory program's preset: its ports carry the values, the program names the sound.
    if (const auto* data = retrieve (handle, instance.keys.program, &size, &type, &flags); data != nullptr)
    {
        if (type != instance.keys.atomInt || size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        int32_t program = 0;
        std::memcpy (&program, data, sizeof program);
        const runtime::Lock lock;
        if (program < 0 || program >= instance.bridge.getProcessor().getNumPrograms())
            return LV2_STATE_ERR_UNKNOWN;
        instance.bridge.getProcessor().setCurrentProgram (program);
        return LV2_STATE_SUCCESS;
    }
    return LV2_STATE_ERR_NO_PROPERTY;
}

LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                          const LV2_Feature* const*) noexcept
{
    auto& instance = self (h);
    if (instance.keys.state == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    if (retrieve == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    try
    {
        return restoreFrom (instance, retrieve, handle);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

// The stereo plug-in and the mono one: the same entries, told apart by URI.
constexpr LV2_Descriptor describe (const char* uri)
{
    return {
        uri,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { self (h).bridge.connect (port, static_cast<float*> (data)); },
        activate,
        [] (LV2_Handle h, uint32_t n) { self (h).bridge.run (n); },
        [] (LV2_Handle) {},
        cleanup,
        extensionData,
    };
}

const LV2_Descriptor descriptors[] { describe (pluginUri), describe (monoPluginUri) };
} // namespace

Instance::Instance (double rate, int blockLength, const LV2_URID_Map* map, ports::Channels channels)
    : bridge (ports::Flavour::lv2, rate, blockLength, channels)
{
    if (map != nullptr)
    {
        auto urid = [map] (const juce::String& uri) { return map->map (map->handle, uri.toRawUTF8()); };
        keys.state = urid (juce::String (pluginUri) + ":StateString");
        keys.program = urid (juce::String (pluginUri) + ":Program");
        keys.atomString = urid (LV2_ATOM__String);
        keys.atomInt = urid (LV2_ATOM__Int);
    }
}

} // namespace orlisk::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index < std::size (orlisk::lv2::descriptors) ? &orlisk::lv2::descriptors[index] : nullptr;
}
