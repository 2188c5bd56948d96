// SPDX-License-Identifier: GPL-3.0-or-later
// ORLISK as two LADSPA plug-ins in orlisk.so, stereo (label "orlisk") and mono ("orlisk_mono"):
// the ports of PortLayout.h with the parameters named by their IDs, so a host addresses a control
// the same way as in the LV2 build.
// LADSPA has no presets and no state: a host sets every port, and the instance sounds as they say.
#include "common/Runtime.h"
#include "hosts/PortBridge.h"

#include <ladspa.h>

#include <cmath>
#include <vector>

namespace
{
using namespace orlisk::ports;

namespace runtime = orlisk::formats::runtime;

// Made and freed under the runtime's lock, which keeps JUCE alive while any instance exists.
struct Instance
{
    Instance (double rate, Channels channels) : bridge (Flavour::ladspa, rate, 0, channels) {}

    PortBridge bridge;
};

template <Channels channels> LADSPA_Handle instantiate (const LADSPA_Descriptor*, unsigned long rate) noexcept
{
    if (! HalvernOrliskAudioProcessor::supportsSampleRate ((double) rate))
        return nullptr;
    return runtime::create<Instance> ((double) rate, channels);
}

void cleanup (LADSPA_Handle h) noexcept { runtime::destroy (static_cast<Instance*> (h)); }

void activate (LADSPA_Handle h) noexcept
{
    try
    {
        const runtime::Lock lock;
        static_cast<Instance*> (h)->bridge.activate();
    }
    catch (...)
    {
    }
}

// LADSPA can only say which of a few points a default lies at: the one nearest the port's default.
LADSPA_PortRangeHintDescriptor defaultHint (const Port& p)
{
    const float lo = p.minimum, hi = p.maximum;
    const std::pair<LADSPA_PortRangeHintDescriptor, float> candidates[] {
        { LADSPA_HINT_DEFAULT_MINIMUM, lo },
        { LADSPA_HINT_DEFAULT_LOW, 0.75f * lo + 0.25f * hi },
        { LADSPA_HINT_DEFAULT_MIDDLE, 0.5f * (lo + hi) },
        { LADSPA_HINT_DEFAULT_HIGH, 0.25f * lo + 0.75f * hi },
        { LADSPA_HINT_DEFAULT_MAXIMUM, hi },
        { LADSPA_HINT_DEFAULT_0, 0.0f },
        { LADSPA_HINT_DEFAULT_1, 1.0f },
        { LADSPA_HINT_DEFAULT_100, 100.0f },
    };
    auto best = candidates[0];
    for (const auto& c : candidates)
        if (c.second >= lo && c.second <= hi && std::abs (c.second - p.defaultValue) < std::abs (best.second - p.defaultValue))
            best = c;
    return best.first;
}

template <Channels channels>
struct Descriptor
{
    Descriptor()
    {
        for (const auto& p : portTable (Flavour::ladspa, channels))
        {
            const bool audio = p.isAudio();
            const bool output = p.isOutput();
            kinds.push_back ((audio ? LADSPA_PORT_AUDIO : LADSPA_PORT_CONTROL) | (output ? LADSPA_PORT_OUTPUT : LADSPA_PORT_INPUT));
            names.push_back (p.symbol.c_str());
            LADSPA_PortRangeHint hint {};
            if (! audio)
            {
                hint.HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
                hint.LowerBound = p.minimum;
                hint.UpperBound = p.maximum;
                if (p.toggled)
                    hint.HintDescriptor = LADSPA_HINT_TOGGLED; // toggles take no bounds
                else if (p.integer)
                    hint.HintDescriptor |= LADSPA_HINT_INTEGER;
                // Outputs get one too: some hosts (SoX) take a value for every control port and
                // need a default for any left unsaid.
                hint.HintDescriptor |= p.toggled ? (p.defaultValue >= 0.5f ? LADSPA_HINT_DEFAULT_1 : LADSPA_HINT_DEFAULT_0)
                                                 : defaultHint (p);
            }
            hints.push_back (hint);
        }

        const bool mono = channels == Channels::mono;
        d.UniqueID = mono ? 5198413 : 5198412; // "ORL", and the next
        d.Label = mono ? "orlisk_mono" : "orlisk";
        d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
        d.Name = mono ? "ORLISK broadcast voice processor (mono)" : "ORLISK broadcast voice processor";
        d.Maker = "Halvern";
        d.Copyright = "GPL-3.0-or-later";
        d.PortCount = (unsigned long) kinds.size();
        d.PortDescriptors = kinds.data();
        d.PortNames = names.data();
        d.PortRangeHints = hints.data();
        d.instantiate = instantiate<channels>;
        d.connect_port = [] (LADSPA_Handle h, unsigned long port, LADSPA_Data* data) {
            static_cast<Instance*> (h)->bridge.connect ((uint32_t) port, data);
        };
        d.activate = activate;
        d.run = [] (LADSPA_Handle h, unsigned long n) { static_cast<Instance*> (h)->bridge.run ((uint32_t) n); };
        d.cleanup = cleanup;
    }

    std::vector<LADSPA_PortDescriptor> kinds;
    std::vector<const char*> names;
    std::vector<LADSPA_PortRangeHint> hints;
    LADSPA_Descriptor d {};
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const LADSPA_Descriptor* ladspa_descriptor (unsigned long index)
{
    static const Descriptor<Channels::stereo> stereo;
    static const Descriptor<Channels::mono> mono;
    return index == 0 ? &stereo.d : index == 1 ? &mono.d : nullptr;
}
