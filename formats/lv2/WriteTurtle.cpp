// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the LV2 bundle's Turtle (manifest.ttl, ORLISK.ttl, presets.ttl) from the port layout and
// the factory programs, so the bundle can never describe ports the binary does not have.
// Usage: orlisk-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME VERSION
#include "core/FactoryPresets.h"
#include "hosts/PortLayout.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
using namespace orlisk;
using namespace orlisk::ports;

// Every other URI written here is built on this one: the mono plug-in by a "#mono" fragment, units
// and port groups by fragments, and presets and the UI by suffixes after a colon.
const std::string uri = ORLISK_LV2_URI;
const std::string monoUri = uri + "#mono";

// Wraps s in double quotes as a Turtle string literal, putting a backslash before each quote and
// each backslash, so say "hi" becomes "say \"hi\"". Every other character is copied as it is.
std::string quoted (const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// An integer port's values as integers ("2", not "2.0"); others as the shortest exact decimal.
std::string number (const Port& p, float v)
{
    // Rounding goes through lround, so 2.4 writes "2" and a stored 1.9999 also writes "2". This
    // matches the lv2:integer property that describe gives the same ports.
    return p.integer ? std::to_string ((long) std::lround (v)) : exactDecimal (v);
}

// Each of the three files starts with this same block, so any of them can use these short names. A
// file may leave some of the prefixes unused.
const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The units LV2's ontology lacks, as units of our own.
struct OwnUnit
{
    const char* symbol;
    const char* label;
};
// Each entry becomes a units:Unit resource in ORLISK.ttl, written by main. unitOf maps a port unit
// with the same symbol to that resource's URI, and the symbol is also the suffix of the URI and of
// its render pattern.
const OwnUnit ownUnits[] {
    { "LUFS", "loudness units relative to full scale" },
    { "LU", "loudness units" },
    { "dBTP", "decibels true peak" },
};

// For example, "LUFS" gives the plug-in URI followed by "#unit-LUFS".
std::string ownUnitUri (const std::string& symbol) { return uri + "#unit-" + symbol; }

// Maps the port layout's unit text to a Turtle term: LV2's own units become prefixed names and our
// own units become full URIs in angle brackets. Any other text, an empty unit included, gives an
// empty string, and describe then writes no units:unit line.
std::string unitOf (const std::string& unit)
{
    if (unit == "dB")
        return "units:db";
    if (unit == "%")
        return "units:pc";
    if (unit == "samples")
        return "units:frame";
    if (unit == "coefficient")
        return "units:coef";
    for (const auto& own : ownUnits)
        if (unit == own.symbol)
            return "<" + ownUnitUri (unit) + ">";
    return {};
}

// The port groups of each plug-in's audio, which hosts read to tell left from right (and GStreamer
// to take a plug-in with two audio ports a side at all). The controls stay out of groups: GStreamer's
// LV2 wrapper takes every grouped port for audio of its plug-in's one group.
std::string audioGroupUri (Channels channels, bool input)
{
    // There are four groups in all: uri#in, uri#out, uri#mono-in and uri#mono-out. So the stereo
    // and mono plug-ins in one bundle never share a group.
    return uri + (channels == Channels::mono ? "#mono-" : "#") + (input ? "in" : "out");
}

// Writes one port as an anonymous Turtle node, with index as its position in the port table. Each
// statement is appended with a trailing " ;\n" so that any of them can be added or left out, and
// the last separator is cut off at the end.
std::string describe (const Port& p, size_t index, Channels channels)
{
    std::ostringstream os;
    const bool audio = p.isAudio();
    os << "[\n\t\ta lv2:" << (audio ? "AudioPort" : "ControlPort") << " , lv2:" << (p.isOutput() ? "OutputPort" : "InputPort")
       << " ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol " << quoted (p.symbol) << " ;\n\t\tlv2:name "
       << quoted (p.name) << " ;\n\t\trdfs:comment " << quoted (p.comment) << " ;\n";
    // Only audio ports get a group and a channel designation. The group is the input one for
    // Role::audioIn and the output one otherwise; a negative channel is the centre, 0 is left and
    // anything else is right.
    if (audio)
        os << "\t\tpg:group <" << audioGroupUri (channels, p.role == Role::audioIn) << "> ;\n\t\tlv2:designation "
           << (p.channel < 0 ? "pg:center" : p.channel == 0 ? "pg:left" : "pg:right") << " ;\n";
    // These are collected first and written as one comma-separated lv2:portProperty statement,
    // because a port can have several of them or none.
    std::vector<std::string> properties;
    // The right channel stays a required port: hosts leave optional audio ports unconnected, and
    // the voice would lose its stereo. A host that leaves it unconnected anyway gets dual mono.
    if (p.role == Role::latency || p.role == Role::meter || p.role == Role::oversampling)
        properties.push_back ("lv2:connectionOptional");
    // The latency port is designated as the one the host reads for the plug-in's latency. It is
    // also marked as not for display on a generic GUI.
    if (p.role == Role::latency)
    {
        os << "\t\tlv2:designation lv2:latency ;\n";
        properties.push_back ("lv2:reportsLatency");
        properties.push_back ("pprops:notOnGUI");
    }
    if (p.role == Role::enabled)
        os << "\t\tlv2:designation lv2:enabled ;\n";
    if (p.toggled)
        properties.push_back ("lv2:toggled");
    if (p.integer)
        properties.push_back ("lv2:integer");
    // A meter's scale points are still written below as labels. Only a non-meter port with scale
    // points is declared an enumeration, which limits it to those values.
    if (! p.scalePoints.empty() && p.role != Role::meter)
        properties.push_back ("lv2:enumeration");
    if (! properties.empty())
    {
        os << "\t\tlv2:portProperty ";
        for (size_t i = 0; i < properties.size(); ++i)
            os << (i > 0 ? " , " : "") << properties[i];
        os << " ;\n";
    }
    // Only control ports carry a default, a minimum and a maximum, each formatted by number so
    // that integer ports get whole values.
    if (! audio)
        os << "\t\tlv2:default " << number (p, p.defaultValue) << " ;\n\t\tlv2:minimum " << number (p, p.minimum)
           << " ;\n\t\tlv2:maximum " << number (p, p.maximum) << " ;\n";
    if (const auto unit = unitOf (p.unit); ! unit.empty())
        os << "\t\tunits:unit " << unit << " ;\n";
    for (const auto& point : p.scalePoints)
        os << "\t\tlv2:scalePoint [ rdfs:label " << quoted (point.label) << " ; rdf:value " << number (p, point.value)
           << " ] ;\n";
    std::string text = os.str();
    // The rdfs:comment statement is always written, so the text always ends in " ;\n" and removing
    // three characters is always valid.
    text.erase (text.size() - 3); // the last " ;\n"
    return text + "\n\t]";
}

// Writes one plug-in resource, with its ports in table order, followed by its input and output
// port groups. main calls it once for the stereo plug-in and once for the mono one, and both point
// at the same UI.
std::string describePlugin (const std::string& pluginUri, const std::string& name, Channels channels, int minor,
                            int micro)
{
    // The port table for this channel layout fixes the ports' count and order. So i below is the
    // index the binary uses for that port.
    const auto& table = portTable (Flavour::lv2, channels);
    std::ostringstream os;
    os << "<" << pluginUri << ">\n\ta lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n\tdoap:name " << quoted (name)
       << " ;\n"
       << "\tdoap:license <https://www.gnu.org/licenses/gpl-3.0.html> ;\n"
       << "\tdoap:maintainer [ foaf:name \"Halvern\" ] ;\n"
       << "\trdfs:comment "
       << quoted (channels == Channels::mono ? "Broadcast voice processor for a mono voice: the chain on both sides, "
                                               "its output folded to one channel"
                                             : "Broadcast voice processor")
       << " ;\n"
       << "\tlv2:minorVersion " << minor << " ;\n\tlv2:microVersion " << micro << " ;\n"
       << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
       << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
       << "\tlv2:extensionData state:interface ;\n"
       << "\tpg:mainInput <" << audioGroupUri (channels, true) << "> ;\n"
       << "\tpg:mainOutput <" << audioGroupUri (channels, false) << "> ;\n"
       << "\tui:ui <" << uri << ":UI> ;\n\tlv2:port ";
    // All ports are objects of the single lv2:port statement, so a comma goes before every port
    // but the first.
    for (uint32_t i = 0; i < table.size(); ++i)
        os << (i > 0 ? " , " : "") << describe (table[i], i, channels);
    os << " .\n\n";

    const bool mono = channels == Channels::mono;
    // One group is written for the input and one for the output. The output group also names the
    // input group as its pg:source.
    for (const bool input : { true, false })
    {
        os << "<" << audioGroupUri (channels, input) << ">\n\ta " << (input ? "pg:InputGroup" : "pg:OutputGroup")
           << " , " << (mono ? "pg:MonoGroup" : "pg:StereoGroup") << " ;\n\tlv2:symbol " << quoted (input ? "in" : "out")
           << " ;\n\tlv2:name " << quoted (input ? "Input" : "Output");
        if (! input)
            os << " ;\n\tpg:source <" << audioGroupUri (channels, true) << ">";
        os << " .\n\n";
    }
    return os.str();
}

// Presets are numbered from 1 in their URIs, so program 0 becomes uri:preset1. main uses this same
// function for manifest.ttl and presets.ttl, so both files name the same resource.
std::string presetUri (int program) { return uri + ":preset" + std::to_string (program + 1); }

// Opening truncates any existing file. Checking the stream after close catches a failed open as
// well as a failed write or flush.
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (! out)
        std::cerr << "orlisk-lv2-turtle: cannot write " << path << "\n";
    return (bool) out;
}
} // namespace

int main (int argc, char** argv)
{
    // The exit code is 2 for wrong usage, 1 when a file cannot be written and 0 otherwise.
    if (argc != 4)
    {
        std::cerr << "usage: orlisk-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME VERSION\n";
        return 2;
    }
    const std::string folder = argv[1], binary = argv[2], version = argv[3];
    int minor = 0, micro = 0;
    // The first number is skipped, because LV2 records only a minor and a micro version: "1.4.2"
    // gives minor 4 and micro 2. Parts that do not match stay 0, so "3" leaves both at 0.
    std::sscanf (version.c_str(), "%*d.%d.%d", &minor, &micro);

    std::ostringstream manifest;
    manifest << prefixes;
    // The manifest lists both plug-ins and the UI with the binary, and points hosts to ORLISK.ttl
    // for the full descriptions.
    for (const auto& plugin : { uri, monoUri })
        manifest << "<" << plugin << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <ORLISK.ttl> .\n\n";
    manifest << "<" << uri << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <ORLISK.ttl> .\n\n";
    // The factory programs are presets of both plug-ins: they set parameters, named alike in both.
    for (int i = 0; i < numFactoryPresets; ++i)
        manifest << "<" << presetUri (i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> , <" << monoUri
                 << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";

    // ORLISK.ttl holds both plug-ins with their ports and groups, our own units and the UI's
    // requirements.
    std::ostringstream plugin;
    plugin << prefixes << describePlugin (uri, "ORLISK", Channels::stereo, minor, micro)
           << describePlugin (monoUri, "ORLISK Mono", Channels::mono, minor, micro);
    // units:render is a printf-style pattern, for example "%f LUFS".
    for (const auto& own : ownUnits)
        plugin << "<" << ownUnitUri (own.symbol) << ">\n\ta units:Unit ;\n\trdfs:label " << quoted (own.label)
               << " ;\n\tunits:symbol " << quoted (own.symbol) << " ;\n\tunits:render "
               << quoted (std::string ("%f ") + own.symbol) << " .\n\n";
    // The editor is not resized by the user, only by its own scale box, after which it reports
    // its new size through its window's size hints.
    plugin << "<" << uri << ":UI>\n\ta ui:X11UI ;\n"
           << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
           << "\tlv2:optionalFeature ui:noUserResize ;\n"
           << "\tlv2:extensionData ui:idleInterface .\n";

    // Only the stereo table is walked. Preset port values are matched by lv2:symbol rather than by
    // index.
    const auto& table = portTable (Flavour::lv2, Channels::stereo);
    std::ostringstream presets;
    // Declares the xsd:int property under which each preset's state stores its program index.
    presets << prefixes << "<" << uri << ":Program>\n\ta rdf:Property ;\n\trdfs:label \"factory program\" ;\n"
            << "\trdfs:comment \"The index of the factory program a preset recalls\" ;\n\trdfs:range xsd:int .\n\n";
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& program = factoryPresets[(size_t) i];
        presets << "<" << presetUri (i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> , <" << monoUri
                << "> ;\n\trdfs:label " << quoted (std::string (program.name)) << " ;\n\tlv2:port ";
        bool first = true;
        for (const auto& p : table)
        {
            // A port with a negative parameter index stands for no parameter, so it is left out of
            // the preset.
            if (p.parameter < 0)
                continue;
            // The program's values are in parameter order, so p.parameter picks this port's value,
            // and portValueFor turns it into the value the port carries.
            const float value = portValueFor (p, program.values[(size_t) p.parameter]);
            presets << (first ? "" : " , ") << "[ lv2:symbol " << quoted (p.symbol) << " ; pset:value " << number (p, value)
                    << " ]";
            first = false;
        }
        // Each preset also stores its zero-based program index as state, so preset1 carries "0".
        presets << " ;\n\tstate:state [ <" << uri << ":Program> \"" << i << "\"^^xsd:int ] .\n\n";
    }

    // && stops at the first failed write, so the files after it are not written.
    const bool ok = writeFile (folder + "/manifest.ttl", manifest.str()) && writeFile (folder + "/ORLISK.ttl", plugin.str())
                    && writeFile (folder + "/presets.ttl", presets.str());
    return ok ? 0 : 1;
}
