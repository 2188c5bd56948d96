#include "RenderOptions.h"

namespace orlisk::render
{
namespace
{
constexpr int maxBlockSize = 65536;

std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        return std::nullopt;
    if (t.length() > 9)
        return std::nullopt;
    return t.getIntValue();
}
} // namespace

juce::String usageText()
{
    return "usage: orlisk-render INPUT -o OUTPUT [--preset N|NAME|FILE] [--set ID=VALUE]... [--oversampling 2|4]\n"
           "                     [--block N] [--report FILE.json] [--write-preset FILE] [--quiet]\n"
           "       orlisk-render [--preset N|NAME|FILE] [--set ID=VALUE]... [--oversampling 2|4] --write-preset FILE\n"
           "       orlisk-render --list-presets\n"
           "\n"
           "Runs the ORLISK voice chain over INPUT (WAV, FLAC or AIFF, mono or stereo) and writes OUTPUT\n"
           "(.wav: 32-bit float, .flac: 24-bit), lined up with the input sample for sample. The chain starts\n"
           "on factory program 0, as a new plug-in does; --preset, then each --set in order, then\n"
           "--oversampling change it.\n"
           "\n"
           "  -o, --output FILE      the file to write (never the input; written only on success)\n"
           "  --preset N|NAME|FILE   start from factory program N (0-6), from the program with that exact\n"
           "                         name, from a preset file (.orliskpreset, as the plug-in saves them), or\n"
           "                         from a user preset by the name the plug-in's menu shows\n"
           "  --set ID=VALUE         set a parameter in its own units: dB, percent, item index, or 0/1\n"
           "                         for switches (e.g. --set compress=60 --set lowCutMode=2)\n"
           "  --oversampling 2|4     oversampling factor of the colour and output stages (default: the\n"
           "                         preset file's, otherwise 2)\n"
           "  --block N              host block size in samples, 1 to 65536 (default 512)\n"
           "  --report FILE.json     also write the summary as JSON\n"
           "  --write-preset FILE    write the final state (after --preset, --set and --oversampling) as a\n"
           "                         preset file; without INPUT nothing is rendered\n"
           "  --list-presets         print the factory programs, one a line: index, a tab, the name\n"
           "  --quiet                no progress and no summary\n"
           "  -h, --help             this text\n"
           "\n"
           "examples:\n"
           "  orlisk-render voice.wav -o voice-processed.flac --set inputGain=3 --oversampling 4\n"
           "  orlisk-render promo.wav -o promo-epic.wav --preset \"MOVIE TRAILER - EPIC MALE\" --set room=20\n"
           "  orlisk-render --preset 3 --set compress=60 --write-preset \"Young Star Tight.orliskpreset\"\n"
           "  orlisk-render take2.wav -o take2-out.wav --preset \"Young Star Tight.orliskpreset\"\n";
}

ParsedArguments parseArguments (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;

    auto fail = [] (const juce::String& message) { return ParsedArguments { std::nullopt, message }; };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto needValue = [&] (juce::String& value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return { options, {} };
        }
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            return { options, {} };
        }
        if (arg == "-o" || arg == "--output")
        {
            if (! needValue (value) || value.isEmpty())
                return fail (arg + " needs a file name");
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--preset")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--preset needs a program number, a program name or a preset file");
            options.preset = value;
        }
        else if (arg == "--write-preset")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--write-preset needs a file name");
            options.writePreset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--set")
        {
            if (! needValue (value))
                return fail ("--set needs ID=VALUE");
            const int eq = value.indexOfChar ('=');
            if (eq <= 0 || eq == value.length() - 1)
                return fail ("--set needs ID=VALUE, got '" + value + "'");
            options.sets.emplace_back (value.substring (0, eq).trim(), value.substring (eq + 1).trim());
        }
        else if (arg == "--oversampling")
        {
            if (! needValue (value))
                return fail ("--oversampling needs 2 or 4");
            const auto factor = parseInt (value);
            if (! factor || (*factor != 2 && *factor != 4))
                return fail ("--oversampling must be 2 or 4, got '" + value + "'");
            options.oversampling = *factor;
        }
        else if (arg == "--block")
        {
            if (! needValue (value))
                return fail ("--block needs a number of samples");
            const auto block = parseInt (value);
            if (! block || *block < 1 || *block > maxBlockSize)
                return fail ("--block must be a whole number from 1 to " + juce::String (maxBlockSize) + ", got '" + value
                             + "'");
            options.blockSize = *block;
        }
        else if (arg == "--report")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--report needs a file name");
            options.report = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return fail ("unknown option '" + arg + "' (see --help)");
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() > 1)
        return fail ("one input file only, got '" + positional[0] + "' and '" + positional[1] + "'");
    // Without audio to render, writing a preset is the whole job.
    if (positional.isEmpty() && options.output == juce::File() && options.writePreset != juce::File())
    {
        if (options.report != juce::File())
            return fail ("--report needs an input to render");
        return { options, {} };
    }
    if (positional.isEmpty())
        return fail ("no input file given (see --help)");
    if (options.output == juce::File())
        return fail ("no output file given: use -o OUTPUT");

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    return { options, {} };
}

} // namespace orlisk::render
