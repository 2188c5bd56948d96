// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotOptions.h"

namespace orlisk::snapshot
{
namespace
{
// Gives the caller no options and a one-line error. Callers test whether options is empty, so a
// failure still returns an error when its text is blank.
ParsedArguments fail (const juce::String& error) { return { std::nullopt, error }; }
} // namespace

juce::String usageText()
{
    // The layout is the one help2man reads: the manual page is made from this text.
    return "Usage: orlisk-snapshot OUT.png [--scale 75|85|100|125] [--preset N|NAME|FILE] [--set ID=VALUE]... [--meters]\n"
           "       [--layout FILE]\n"
           "\n"
           "Renders the ORLISK editor offscreen into a PNG.\n"
           "\n"
           "Options:\n"
           "  --scale P      interface scale in percent: 75, 85, 100 (default) or 125\n"
           "  --preset P     start from factory program P (0-6), the program with that exact name, a preset\n"
           "                 file (.orliskpreset), or a user preset by the name the preset menu shows\n"
           "  --set ID=V     a parameter in its own units, for example --set compress=60 or --set roomMode=2\n"
           "  --meters       run the demo voice through the processor first, so the meters show real values\n"
           "  --layout FILE  also write where every visible component sits (one a line: its path in the\n"
           "                 editor, x, y, width, height), to hold two builds' layouts side by side\n"
           "  --help         this text\n"
           "\n"
           "The user's settings are read but never written.\n";
}

// Reads the arguments left to right and stops at the first error. A repeated --scale, --preset or
// --layout keeps its last value, while each --set is added in turn.
ParsedArguments parseArguments (const juce::StringArray& args)
{
    SnapshotOptions options;
    bool haveOutput = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the following argument as this option's value by advancing i, so the loop's own
        // ++i moves past it. It gives nullopt only when the option is last, so "--preset --meters"
        // sets the preset to "--meters".
        auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        // Returning here leaves every later argument unchecked, and no output file is required.
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            return { options, {} };
        }
        if (arg == "--meters")
        {
            options.meters = true;
        }
        else if (arg == "--scale")
        {
            const auto v = value();
            if (! v)
                return fail ("--scale needs a value: 75, 85, 100 or 125");
            const auto text = v->trim();
            // Only plain digits pass: " 85 " trims to "85" and is accepted, while "85%", "+85" and
            // "85.0" are rejected before the value is compared with the four scales.
            if (! text.containsOnly ("0123456789")
                || ! juce::Array<int> { 75, 85, 100, 125 }.contains (text.getIntValue()))
                return fail ("--scale must be 75, 85, 100 or 125, not '" + *v + "'");
            options.scalePercent = text.getIntValue();
        }
        else if (arg == "--layout")
        {
            const auto v = value();
            if (! v || v->isEmpty())
                return fail ("--layout needs a file");
            // Relative names are resolved against the current working directory, as the output
            // file is.
            options.layout = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
        }
        else if (arg == "--set")
        {
            const auto v = value();
            if (! v || ! v->contains ("="))
                return fail ("--set needs ID=VALUE");
            // Splits at the first "=", so "a=b=c" gives the ID "a" and the value "b=c", and both
            // halves are trimmed.
            const auto id = v->upToFirstOccurrenceOf ("=", false, false).trim();
            const auto setting = v->fromFirstOccurrenceOf ("=", false, false).trim();
            if (id.isEmpty() || setting.isEmpty())
                return fail ("--set needs ID=VALUE, not '" + *v + "'");
            // Duplicate IDs are kept, and renderEditor applies them in this order after the
            // preset.
            options.sets.emplace_back (id, setting);
        }
        else if (arg == "--preset")
        {
            const auto v = value();
            if (! v || v->isEmpty())
                return fail ("--preset needs a program number, a program name, a preset file or a user preset");
            options.preset = *v;
        }
        else if (arg.startsWith ("-"))
        {
            return fail ("unknown option '" + arg + "' (see --help)");
        }
        else
        {
            // The single argument that is not an option is the output file; a second one is an
            // error.
            if (haveOutput)
                return fail ("one output file only, not also '" + arg + "'");
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            haveOutput = true;
        }
    }

    // These checks run only after every argument is read, so an option error found earlier is
    // reported first.
    if (! haveOutput)
        return fail ("no output file given (see --help)");
    if (! options.output.hasFileExtension ("png"))
        return fail ("the output must be a .png file, not '" + options.output.getFileName() + "'");
    return { options, {} };
}
} // namespace orlisk::snapshot
