// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controls.h"

#include "ProcessorSetup.h"
#include "core/PluginProcessor.h"
#include "hosts/PortLayout.h"

namespace orlisk::render
{
namespace
{
// Every value the processor holds lies on its parameter's grid (whole items and switches, tenths
// otherwise), so this text brings back exactly the same value.
juce::String numberFor (const ports::Port& port, float plainValue)
{
    const float portValue = ports::portValueFor (port, plainValue);
    return port.integer ? juce::String (juce::roundToInt (portValue)) : juce::String (portValue, 1);
}
} // namespace

RenderResult printControls (const RenderOptions& options, juce::String& text)
{
    HalvernOrliskAudioProcessor processor;
    if (auto result = configureProcessor (processor, options); result.exitCode != exitOk)
        return result;

    using namespace ports;
    // The parameters' ports are named and valued alike in every plug-in but for the LV2 bypass.
    const auto& table = portTable (Flavour::ladspa, Channels::stereo);
    const auto loaded = processor.getLoadedPreset();
    const auto oversampling = juce::String (juce::roundToInt (oversamplingPortValue (processor.getOversamplingQuality())));
    const juce::String origin = "ORLISK, " + (loaded.name.isNotEmpty() ? "\"" + loaded.name + "\"" : juce::String ("a preset"))
                                + (loaded.changed ? " (changed)" : "");

    juce::StringArray entries;
    for (const auto& info : parameterTable)
    {
        const auto& port = table[table.of (info.param)];
        const juce::String symbol (port.symbol);
        const float value = processor.apvts.getRawParameterValue (idOf (info.param))->load();
        const auto number = numberFor (port, value);
        if (options.printControls == "lines")
            entries.add (symbol + " " + number);
        else if (options.printControls == "pipewire")
        {
            // The LV2 build's bypass is the host's enable switch, named otherwise: leave it out so
            // the block suits both builds (programs never bypass).
            if (info.param != Param::bypass)
                entries.add ("\"" + symbol + "\" = " + number);
        }
        else if (options.printControls == "gstreamer")
        {
            // The LV2 element's properties: switches as booleans, which GStreamer starts at false
            // whatever the port's default, and the bypass as the host's enable switch.
            const auto& lv2Port = portTable (Flavour::lv2, Channels::stereo)[table.of (info.param)];
            const bool on = portValueFor (lv2Port, value) >= 0.5f;
            entries.add (juce::String (lv2Port.symbol) + "=" + (port.toggled ? juce::String (on ? "true" : "false") : number));
        }
        else
        {
            // Liquidsoap names each argument after the port, in lower case, and types it.
            const auto label = symbol.toLowerCase();
            const auto typed = port.toggled ? juce::String (value >= 0.5f ? "true" : "false") : number;
            entries.add (label + "=" + typed);
        }
    }

    if (options.printControls == "positional")
    {
        // The mono LADSPA plug-in's control inputs in port order, for hosts that take values by
        // position: its inputs come before its outputs, so these are all such a host needs.
        juce::StringArray values;
        const auto& mono = portTable (Flavour::ladspa, Channels::mono);
        for (const auto& port : mono)
            if (port.role == Role::oversampling)
                values.add (oversampling);
            else if (port.role == Role::parameter)
                values.add (numberFor (port, processor.apvts.getRawParameterValue (idOf (parameterTable[(size_t) port.parameter].param))->load()));
        text = values.joinIntoString (" ") + "\n";
    }
    else if (options.printControls == "lines")
        text = entries.joinIntoString ("\n") + "\noversampling " + oversampling + "\n";
    else if (options.printControls == "gstreamer")
        text = entries.joinIntoString (" ") + " oversampling=" + oversampling + "\n";
    else if (options.printControls == "pipewire")
        text = "# " + origin + ": the control block of a filter-chain node (LV2 or LADSPA)\ncontrol = { "
               + entries.joinIntoString (" ") + " \"oversampling\" = " + oversampling + " }\n";
    else
        text = "# " + origin + ": include this file, then  s = orlisk(s)\ndef orlisk(s) =\n  ladspa.orlisk("
               + entries.joinIntoString (", ") + ", oversampling=" + oversampling + ", s)\nend\n";
    return {};
}

} // namespace orlisk::render
