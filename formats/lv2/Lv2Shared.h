// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/Runtime.h"
#include "hosts/PortBridge.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace orlisk::lv2
{

inline constexpr const char* pluginUri = ORLISK_LV2_URI;
// The mono plug-in, in the same bundle and binary.
inline constexpr const char* monoPluginUri = ORLISK_LV2_URI "#mono";

// The data of the host's feature of that URI, or null when the host does not offer it.
inline const void* feature (const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;
    return nullptr;
}

// One plug-in instance as an LV2 host holds it; the UI reaches it through instance access.
struct Instance
{
    Instance (double rate, int blockLength, const LV2_URID_Map* map, ports::Channels channels = ports::Channels::stereo);

    // Made and freed under the runtime's lock (formats/common/Runtime.h), which keeps JUCE alive.
    ports::PortBridge bridge;

    struct Keys
    {
        LV2_URID state = 0, program = 0, atomString = 0, atomInt = 0;
    } keys;
};

} // namespace orlisk::lv2
