// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include "Media.h"

#include <cmath>
#include <cstdlib>

namespace orlisk::render
{
namespace
{
// Upper bound for --block, inclusive, and the number its error message quotes, so a block of 65536
// samples is taken and 65537 is refused.
constexpr int maxBlockSize = 65536;

// Accepts only a plain unsigned decimal after trimming, so a sign, a decimal point or inner spaces
// give nullopt: " 0512 " gives 512, while "-3", "+3" and "1.5" all fail, and so does an empty or
// all-space string.
std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        return std::nullopt;
    // Nine digits at most keep getIntValue within int: the largest value that passes is 999999999,
    // well under 2^31 - 1. Each caller then checks its own narrower range.
    if (t.length() > 9)
        return std::nullopt;
    return t.getIntValue();
}

// Parses a real number that must fill the whole trimmed text and lie in [low, high], with both
// ends included; strtod also takes forms such as "-1.5e1", read as -15.
std::optional<double> parseDecibels (const juce::String& text, double low, double high)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // end at the terminator means strtod used every character, so "-16dB" stops at 'd' and is
    // refused; infinities, NaN and values outside the range are refused as well.
    if (end == nullptr || *end != '\0' || ! std::isfinite (v) || v < low || v > high)
        return std::nullopt;
    return v;
}

// Upper bound for --jobs, inclusive.
constexpr int maxJobs = 256;

// "I/N" with 0 <= I < N: the slice of a batch that an array task's index names.
std::optional<Shard> parseShard (const juce::String& text)
{
    // Without a slash the text cannot be I/N. The index part is the text before the first slash,
    // and the count part is everything after it.
    const auto slash = text.indexOfChar ('/');
    if (slash < 0)
        return std::nullopt;
    // Both parts go through parseInt, so signs and extra slashes fail: in "1/2/3" the count text
    // "2/3" is not all digits.
    const auto index = parseInt (text.substring (0, slash)), count = parseInt (text.substring (slash + 1));
    // The count must be at least 1 and the index below it: "2/8" gives {2, 8}, while "8/8" and
    // "0/0" give nullopt.
    if (! index || ! count || *count < 1 || *index >= *count)
        return std::nullopt;
    return Shard { *index, *count };
}

// The options of what is delivered: --format, --bits, --no-dither, --bitrate, --rate, --tag.
bool isDeliveryOption (const juce::String& arg)
{
    // Only exact matches count; anything else falls through to the other branches of
    // parseArguments.
    return arg == "--format" || arg == "--bits" || arg == "--no-dither" || arg == "--bitrate" || arg == "--rate"
           || arg == "--tag";
}

// Reads one of them (and its value, moving i past it); an error line when it is wrong.
juce::String parseDeliveryOption (const juce::StringArray& args, int& i, RenderOptions& options)
{
    // Copies the option name before i moves on, so the error messages below can still name the
    // option and not its value.
    const auto arg = args[i];
    // The only delivery option without a value, so it is handled before the check that a value
    // follows.
    if (arg == "--no-dither")
    {
        options.dither = false;
        return {};
    }
    // An option at the very end of the command line has no value to read, so it gets this error in
    // place of an out-of-range read.
    if (i + 1 >= args.size())
        return arg + " needs a value (see --help)";
    // Moves i onto the value, so that the caller's ++i continues with the argument after it.
    const auto value = args[++i];

    if (arg == "--format")
    {
        // media::containerNamed decides which names are known; the name is stored lowercased, so
        // "FLAC" and "flac" are the same format afterwards.
        if (! media::containerNamed (value))
            return "--format must be " + media::writableExtensions ({}) + ", got '" + value + "'";
        options.format = value.toLowerCase();
    }
    else if (arg == "--bits")
    {
        const auto bits = parseInt (value);
        // Only these three depths are taken; whether they fit the container is checked later by
        // checkDelivery, once the output is known.
        if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
            return "--bits must be 16, 24 or 32, got '" + value + "'";
        options.bits = *bits;
    }
    else if (arg == "--bitrate")
    {
        // Trailing k and K are stripped before the digits are read, so "128k" and "128K" both give
        // 128; trimCharactersAtEnd strips every trailing one, so "128kk" also passes.
        const auto kbps = parseInt (value.trim().trimCharactersAtEnd ("kK"));
        if (! kbps || *kbps < 8 || *kbps > 512)
            return "--bitrate must be a whole number of kb/s from 8 to 512, got '" + value + "'";
        options.bitrateKbps = *kbps;
    }
    else if (arg == "--rate")
    {
        // Whole hertz only: "44100" passes and "44.1k" fails in parseInt, since '.' and 'k' are
        // not digits.
        const auto rate = parseInt (value);
        if (! rate || *rate < 8000 || *rate > 384000)
            return "--rate must be a sample rate in Hz from 8000 to 384000, got '" + value + "'";
        options.outputRate = *rate;
    }
    else if (arg == "--tag")
    {
        // eq is -1 when there is no '='; jmax keeps the substring length at zero then, and the eq
        // <= 0 test below refuses both that case and a leading '='.
        const int eq = value.indexOfChar ('=');
        // The key is trimmed and lowercased, so "Title = Ep 12" gives the key "title".
        const auto key = value.substring (0, juce::jmax (0, eq)).trim().toLowerCase();
        if (eq <= 0 || key.isEmpty() || ! key.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_"))
            return "--tag needs KEY=VALUE with a KEY of letters, digits and _, got '" + value + "'";
        // The value is everything after the first '=' and is not trimmed, so "Title = Ep 12"
        // stores " Ep 12" and "comment=" stores an empty value. Repeated keys are all kept, in
        // order.
        options.tags.emplace_back (key, value.substring (eq + 1));
    }
    return {};
}

// The delivery options that cannot fit the output's format, said before anything is rendered.
// A batch that keeps each input's format applies them where they fit.
juce::String checkDelivery (const RenderOptions& options)
{
    // For one file the format comes from the extension of -o, so --format is refused unless
    // several inputs or a folder make this a batch.
    if (options.format.isNotEmpty() && ! options.batch)
        return "--format is for several inputs (-o FOLDER); for one file the extension of -o is the format";
    // A batch is checked against the --format name and a single render against the extension of
    // -o. With no container found there is nothing to check here, and the function says nothing.
    const auto container =
        options.batch ? media::containerNamed (options.format) : media::containerForFile (options.output);
    if (! container)
        return {};
    // The container's own reason it cannot be written comes first, before any mismatch of options.
    if (auto error = media::cannotWrite (*container); error.isNotEmpty())
        return error;
    // --bits means nothing to a lossy encoder, and --bitrate below means nothing to WAV or FLAC,
    // so each mismatch is refused before any rendering starts.
    if (options.bits != 0 && media::isLossy (*container))
        return "--bits applies to WAV and FLAC outputs, not to " + media::describe (*container);
    if (options.bitrateKbps != 0 && ! media::isLossy (*container))
        return "--bitrate applies to MP3, M4A, Opus and Ogg outputs, not to " + media::describe (*container);
    return {};
}
} // namespace

// Ends with a newline, so it can be printed as it stands.
juce::String versionText()
{
    // As every ORLISK program says it: the name, a space, the version.
    return juce::String ("orlisk-render ") + JucePlugin_VersionString + "\n";
}

// A single string put together at run time, because media::buildNote() is spliced in between the
// formats paragraph and the folder paragraph.
juce::String usageText()
{
    // The layout is the one help2man reads (Usage/or, Options, Examples with "$ "): the manual page
    // is made from this text.
    return "Usage: orlisk-render INPUT -o OUTPUT [options]\n"
           "  or:  orlisk-render INPUT... -o FOLDER [--jobs N] [options]\n"
           "  or:  orlisk-render [--preset N|NAME|FILE] [--set ID=VALUE]... [--oversampling 2|4] --write-preset FILE\n"
           "  or:  orlisk-render --manifest LIST -o FOLDER [--shard I/N] [options]\n"
           "  or:  orlisk-render --merge-reports OUT.json [--manifest LIST] REPORT.json...|FOLDER\n"
           "  or:  orlisk-render [--preset N|NAME|FILE] [--set ID=VALUE]... [--oversampling 2|4] --print-controls FORMAT\n"
           "  or:  orlisk-render --list-presets | --list-parameters\n"
           "\n"
           "Runs the ORLISK voice chain over INPUT (mono or stereo WAV, FLAC, AIFF, MP3, AAC/M4A, Ogg\n"
           "Vorbis, Opus, or the first audio stream of a video) and writes OUTPUT in the format its\n"
           "extension names (see below), lined up with the input sample for sample. The chain starts\n"
           "on factory program 0, as a new plug-in does; --preset, then each --set in order, then\n"
           "--oversampling change it. The summary gives the loudness of the input and the output:\n"
           "integrated (LUFS), loudness range (LU), maximum short-term and momentary (LUFS), true peak\n"
           "(dBTP) and sample peak (dBFS). A mono file is measured as one channel, so it reads 3 LU below\n"
           "the same voice on both channels of a stereo file. For a lossy output (MP3, M4A, Opus, Ogg),\n"
           "or one at another rate, the output's figures are measured on the written file decoded back.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE      the file to write (never the input; written only on success); with\n"
           "                         several inputs, a folder: each result keeps its input's name and\n"
           "                         format (AIFF, AAC and videos become .wav) unless --format says; the\n"
           "                         folder is made when missing\n"
           "  --preset N|NAME|FILE   start from factory program N (0-6), from the program with that exact\n"
           "                         name, from a preset file (.orliskpreset, as the plug-in saves them), or\n"
           "                         from a user preset by the name the plug-in's menu shows\n"
           "  --set ID=VALUE         set a parameter in its own units: dB, percent, item index, or 0/1\n"
           "                         for switches (e.g. --set compress=60 --set lowCutMode=2)\n"
           "  --oversampling 2|4     oversampling factor of the colour and output stages (default: the\n"
           "                         preset file's, otherwise 2)\n"
           "  --target-lufs L        bring the output's integrated loudness to L LUFS (-60 to 0; -16 for\n"
           "                         podcasts, -23 for broadcast) by one constant gain after the chain,\n"
           "                         found by measuring the chain's output first (for a lossy output,\n"
           "                         corrected on the encoded file decoded back, in up to 4 encoding\n"
           "                         passes, until what is delivered holds it). The gain never lifts a\n"
           "                         sample past the ceiling (--set ceiling=...). With --true-peak-limit,\n"
           "                         a true-peak limiter after the gain (3 ms look-ahead, 4x oversampled\n"
           "                         peaks) takes down the peaks that would cross the limit, so that the\n"
           "                         output reaches the target and holds the limit; the summary says how\n"
           "                         much it took off and for how long\n"
           "  --true-peak-limit DB   fail (exit 3) when the output's true peak exceeds DB dBTP (-20 to 0);\n"
           "                         the output is still written, and the summary gives the excess. For a\n"
           "                         lossy output this is the true peak of the encoded file, decoded\n"
           "  --no-limiter           no true-peak limiter: the target gain stops where the true peak\n"
           "                         reaches the limit, and the summary says by how many LU the result\n"
           "                         falls short. To go louder then, raise outputGain or makeup, so that\n"
           "                         the chain's own clipper shapes the peaks\n"
           "  --bits 16|24|32        bits per sample of a WAV (32 is float) or FLAC output; 16 bits get\n"
           "                         TPDF dither\n"
           "  --no-dither            write 16 bits without dither (rounded)\n"
           "  --bitrate KBPS         bit rate of a lossy output, 8 to 512 (default, stereo/mono: MP3 and\n"
           "                         M4A 128/64, Opus 64/48, Ogg 128/64)\n"
           "  --rate HZ              resample the output to HZ (SoX resampler at its highest precision);\n"
           "                         the default keeps the input's rate where the format takes it. Podcast\n"
           "                         hosts expect MP3 and M4A at 44100\n"
           "  --tag KEY=VALUE        set a tag of the output (title, artist, album, date, comment, ...);\n"
           "                         an empty VALUE drops it. Title, artist, album, date, comment and\n"
           "                         cover art are copied from the input where both formats hold them\n"
           "                         (cover art: MP3, M4A, FLAC)\n"
           "  --format FORMAT        with several inputs, write every output as wav, flac, mp3, m4a, opus\n"
           "                         or ogg\n"
           "  --picture FILE.png     draw what happened: input and output waveforms, the leveler and\n"
           "                         gate reduction, and the short-term loudness of both over time, with\n"
           "                         the ceiling and the target; with several inputs, a folder that gets\n"
           "                         one picture per file, named after it\n"
           "  --jobs N               with several inputs, render N files at once (1 to 256; default: one\n"
           "                         per processor core); each file gets a processor of its own, so the\n"
           "                         results are the same bytes whatever N\n"
           "  --block N              host block size in samples, 1 to 65536 (default 512)\n"
           "  --report FILE.json     also write the summary as JSON; with several inputs one report,\n"
           "                         {\"files\": [...], \"exit_code\": N}, one object a file in the order\n"
           "                         given (\"error\" says why a file failed). Loudness keys are null\n"
           "                         where there is no gated loudness (silence, or under 0.4 s)\n"
           "  --write-preset FILE    write the final state (after --preset, --set and --oversampling) as a\n"
           "                         preset file; without INPUT nothing is rendered\n"
           "  --print-controls lines|pipewire|liquidsoap|gstreamer|positional\n"
           "                         print the state (after --preset, --set and --oversampling) as values\n"
           "                         for the LV2 and LADSPA builds' ports: 'lines' (ID VALUE a line),\n"
           "                         'pipewire' (a filter-chain node's control block), 'liquidsoap' (a\n"
           "                         function orlisk(s) that runs ladspa.orlisk with them), 'gstreamer'\n"
           "                         (the LV2 element's properties) or 'positional' (the mono LADSPA\n"
           "                         plug-in's control inputs in port order, for hosts that take values\n"
           "                         by position: SoX, ecasound, mplayer, FFmpeg's ladspa filter)\n"
           "  --list-presets         print the factory programs, one a line: index, a tab, the name\n"
           "  --list-parameters      print the parameters --set takes, one a line: ID, a tab, the name, a\n"
           "                         tab, the values it takes and its default\n"
           "  --manifest LIST        also render the files LIST names, one path a line (a relative path is\n"
           "                         taken from LIST's folder); always a batch into the folder -o names\n"
           "  --shard I/N            render only the files at positions I, I+N, I+2N... of the manifest\n"
           "                         (from 0), so that task I of an array of N renders its share; the\n"
           "                         report names the manifest and the shard\n"
           "  --merge-reports OUT.json REPORT.json...|FOLDER\n"
           "                         combine the shards' reports (a folder: every .json in it, by name)\n"
           "                         into the report, summary and exit code of one batch over the whole\n"
           "                         manifest, in its order; a later report wins over an earlier one for\n"
           "                         the same file, and a file in no report counts as not rendered\n"
           "  --failed-manifest LIST\n"
           "                         with --merge-reports, write the files not rendered, one a line, as a\n"
           "                         manifest for another try\n"
           "  --quiet                no progress and no summary\n"
           "  -h, --help             this text\n"
           "  --version              the version\n"
           "\n"
           "Output formats, by the extension of OUTPUT: .wav 32-bit float (or --bits 24 or 16); .flac\n"
           "24-bit (or --bits 16); .mp3 (LAME), .m4a (AAC), .opus and .ogg (Vorbis) at a constant bit\n"
           "rate, Opus always at 48 kHz.\n"
           + media::buildNote() + "\n"
           "INPUT may be a folder: every audio file (WAV, FLAC, AIFF, MP3, M4A, AAC, Ogg, Opus) directly\n"
           "inside it is rendered. In a batch\n"
           "one failing file is reported and the others still finish; the summary ends with a table, one\n"
           "row a file.\n"
           "\n"
           "exit codes: 0 done; 1 a file could not be read or written; 2 a bad command line or value;\n"
           "3 written, but the true peak exceeds --true-peak-limit. A batch exits with its worst file's\n"
           "code, 1 before 2 before 3.\n"
           "\n"
           "Examples:\n"
           "  $ orlisk-render voice.wav -o voice-processed.flac --set inputGain=3 --oversampling 4\n"
           "  $ orlisk-render episode.wav -o master.wav --target-lufs -16 --true-peak-limit -1 --picture episode.png\n"
           "  $ orlisk-render interview.m4a -o episode.mp3 --rate 44100 --target-lufs -16 --tag title=\"Episode 12\"\n"
           "  $ orlisk-render takes/ -o processed/ --jobs 2 --target-lufs -23 --preset 1 --report takes.json\n"
           "  $ orlisk-render takes/ -o published/ --format opus --target-lufs -16 --true-peak-limit -1\n"
           "  $ orlisk-render promo.wav -o promo-epic.wav --preset \"MOVIE TRAILER - EPIC MALE\" --set room=20\n"
           "  $ orlisk-render --preset 3 --set compress=60 --write-preset \"Young Star Tight.orliskpreset\"\n"
           "  $ orlisk-render take2.wav -o take2-out.wav --preset \"Young Star Tight.orliskpreset\"\n"
           "  $ orlisk-render --manifest episodes.txt -o mastered/ --shard 2/8 --report reports/2.json\n"
           "  $ orlisk-render --merge-reports mastered.json --failed-manifest again.txt reports/\n";
}

// Reads the arguments once, from left to right, into one RenderOptions, then checks how they fit
// together. A single-value option given twice keeps its last value; --set and --tag add up in
// order. The first bad value ends parsing with one error line.
ParsedArguments parseArguments (const juce::StringArray& args)
{
    RenderOptions options;
    // Arguments that are not options: the inputs for a render, or the reports and folders for
    // --merge-reports.
    juce::StringArray positional;

    // Every failure returns an empty options with the message, which is how callers tell success
    // from failure.
    auto fail = [] (const juce::String& message) { return ParsedArguments { std::nullopt, message }; };

    // Records the first option that is not in the allowed list even when it comes before
    // --merge-reports, so the merge check below can name it.
    juce::String renderOption; // the first option that only a render takes, which a merge refuses
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Values taken by needValue are skipped by the loop and never reach this test, so the
        // "-16" of "--target-lufs -16" is not recorded.
        if (arg.startsWith ("-") && renderOption.isEmpty()
            && ! juce::StringArray { "--manifest", "--merge-reports", "--failed-manifest", "--quiet", "-q" }.contains (
                arg))
            renderOption = arg;
        // Takes the next argument whatever it looks like, so a value may begin with '-'; returns
        // false only when the arguments run out.
        auto needValue = [&] (juce::String& value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        juce::String value;

        // Help, version and the two listings return at once: arguments after them are never read,
        // though errors before them have already failed.
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return { options, {} };
        }
        if (arg == "--version")
        {
            options.version = true;
            return { options, {} };
        }
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            return { options, {} };
        }
        if (arg == "--list-parameters")
        {
            options.listParameters = true;
            return { options, {} };
        }
        if (arg == "-o" || arg == "--output")
        {
            if (! needValue (value) || value.isEmpty())
                return fail (arg + " needs a file name");
            // The name is taken from the current working directory, so a relative -o is fixed to
            // where the program was started.
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--preset")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--preset needs a program number, a program name or a preset file");
            options.preset = value;
        }
        else if (arg == "--print-controls")
        {
            // Exactly one of the five names, in lowercase; a missing value fails here too.
            if (! needValue (value) || ! juce::StringArray { "lines", "pipewire", "liquidsoap", "gstreamer", "positional" }.contains (value))
                return fail ("--print-controls takes lines, pipewire, liquidsoap, gstreamer or positional");
            options.printControls = value;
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
            // eq <= 0 refuses a missing '=' or an empty ID, and eq at the last position refuses an
            // empty value: "compress=" and "=60" both fail.
            const int eq = value.indexOfChar ('=');
            if (eq <= 0 || eq == value.length() - 1)
                return fail ("--set needs ID=VALUE, got '" + value + "'");
            // Both sides are trimmed and stored as text, in the order given; whether the ID and
            // value make sense is not checked here.
            options.sets.emplace_back (value.substring (0, eq).trim(), value.substring (eq + 1).trim());
        }
        else if (arg == "--oversampling")
        {
            if (! needValue (value))
                return fail ("--oversampling needs 2 or 4");
            // Only 2 or 4; the default of 0 in the options keeps the state's own factor.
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
            // Must lie in 1..maxBlockSize, so "0" and "70000" fail.
            if (! block || *block < 1 || *block > maxBlockSize)
                return fail ("--block must be a whole number from 1 to " + juce::String (maxBlockSize) + ", got '"
                             + value + "'");
            options.blockSize = *block;
        }
        else if (arg == "--report")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--report needs a file name");
            options.report = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--target-lufs")
        {
            if (! needValue (value))
                return fail ("--target-lufs needs a loudness in LUFS");
            // A value out of range leaves targetLufs empty, which is also the test for failure on
            // the next line.
            options.targetLufs = parseDecibels (value, -60.0, 0.0);
            if (! options.targetLufs)
                return fail ("--target-lufs must be a number from -60 to 0 LUFS, got '" + value + "'");
        }
        else if (arg == "--true-peak-limit")
        {
            if (! needValue (value))
                return fail ("--true-peak-limit needs a level in dBTP");
            // The same parser with a range of -20 to 0 dBTP.
            options.truePeakLimitDbtp = parseDecibels (value, -20.0, 0.0);
            if (! options.truePeakLimitDbtp)
                return fail ("--true-peak-limit must be a number from -20 to 0 dBTP, got '" + value + "'");
        }
        else if (arg == "--no-limiter")
        {
            // Takes no value; it only matters when a target and a true-peak limit are both set.
            options.limiter = false;
        }
        else if (arg == "--picture")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--picture needs a file name");
            // Whether this should be a .png file or a folder is decided after the loop, once it is
            // known whether this is a batch.
            options.picture = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--jobs" || arg == "-j")
        {
            if (! needValue (value))
                return fail ("--jobs needs a number of files");
            // The range is 1 to maxJobs; leaving the option out keeps 0, meaning one job per core.
            const auto jobs = parseInt (value);
            if (! jobs || *jobs < 1 || *jobs > maxJobs)
                return fail ("--jobs must be a whole number from 1 to " + juce::String (maxJobs) + ", got '" + value
                             + "'");
            options.jobs = *jobs;
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
        }
        else if (arg == "--manifest")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--manifest needs a file that lists the inputs, one a line");
            // Once set, a manifest makes the run a batch later on, even with no positional inputs.
            options.manifest = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--shard")
        {
            if (! needValue (value))
                return fail ("--shard needs I/N: the files at positions I, I+N, I+2N... of the manifest");
            // parseShard does all the checks; an empty result marks the failure.
            options.shard = parseShard (value);
            if (! options.shard)
                return fail ("--shard must be I/N with whole numbers 0 <= I < N, got '" + value + "'");
        }
        else if (arg == "--merge-reports")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--merge-reports needs the file to write, then the reports or their folder");
            // Setting this switches the whole run into merge mode, through mergesReports().
            options.mergedReport = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--failed-manifest")
        {
            if (! needValue (value) || value.isEmpty())
                return fail ("--failed-manifest needs a file name");
            // Only valid together with --merge-reports; the check comes after the loop.
            options.failedManifest = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (isDeliveryOption (arg))
        {
            // parseDeliveryOption may move i past the option's value.
            if (auto error = parseDeliveryOption (args, i, options); error.isNotEmpty())
                return fail (error);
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

    // In merge mode the positional arguments are report files or folders; every option that only a
    // render takes is refused, and a manifest alone, with no reports named, is enough.
    if (options.mergesReports())
    {
        if (renderOption.isNotEmpty())
            return fail ("--merge-reports only combines reports: " + renderOption + " does not go with it");
        if (positional.isEmpty() && options.manifest == juce::File())
            return fail ("--merge-reports needs the reports to merge, or their folder");
        for (const auto& name : positional)
            options.reportsToMerge.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (name));
        return { options, {} };
    }
    // Outside merge mode, a failed manifest or a shard without its manifest has nothing to act on.
    if (options.failedManifest != juce::File())
        return fail ("--failed-manifest goes with --merge-reports");
    if (options.shard && options.manifest == juce::File())
        return fail ("--shard needs --manifest: a shard is a slice of the manifest");
    // A shard is a slice of the manifest's own list, so inputs on the command line would fall
    // outside any slice.
    if (options.shard && ! positional.isEmpty())
        return fail ("with --shard the inputs come from the manifest only, not from the command line");
    // A manifest counts as input even before it is read.
    const bool hasInputs = ! positional.isEmpty() || options.manifest != juce::File();

    if (hasInputs && options.printControls.isNotEmpty())
        return fail ("--print-controls prints a state and renders nothing: leave out the inputs");
    // Without audio to render, writing a preset or printing the controls is the whole job.
    if (! hasInputs && options.output == juce::File()
        && (options.writePreset != juce::File() || options.printControls.isNotEmpty()))
    {
        if (options.report != juce::File())
            return fail ("--report needs an input to render");
        if (options.picture != juce::File())
            return fail ("--picture needs an input to render");
        return { options, {} };
    }
    if (! hasInputs)
        return fail ("no input file given (see --help)");
    if (options.output == juce::File())
        return fail ("no output file given: use -o OUTPUT");

    // Each positional argument is resolved against the current directory in the order given;
    // folders stay folders until the batch expands them.
    for (const auto& name : positional)
        options.inputs.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (name));
    // The manifest test comes first, so front() is reached only when positional arguments, and so
    // inputs, exist. A single input is also a batch when it is a folder or when -o is an existing
    // folder.
    options.batch = options.manifest != juce::File() || options.inputs.size() > 1 || options.inputs.front().isDirectory()
                    || options.output.isDirectory();
    // Needs batch to be decided first, because checkDelivery picks the format from --format or
    // from the extension of -o depending on it.
    if (auto error = checkDelivery (options); error.isNotEmpty())
        return fail (error);

    if (! options.batch)
    {
        // For one file the picture must be a PNG file, checked by its extension alone.
        if (options.picture != juce::File() && ! options.picture.hasFileExtension ("png"))
            return fail ("--picture must name a .png file, got '" + options.picture.getFileName() + "'");
        // Only a single render sets input; rendersAudio() then tests input for this case and batch
        // for the other.
        options.input = options.inputs.front();
        return { options, {} };
    }

    // A batch writes into a folder, so -o must not be an existing file or carry an audio
    // extension: two inputs with "-o out.mp3" fail here.
    if (options.output.existsAsFile() || media::containerForFile (options.output))
        return fail ("with several inputs, -o names a folder, got '" + options.output.getFileName() + "'");
    // In a batch --picture is a folder for one PNG a file, so an existing file or a .png name is
    // refused.
    if (options.picture != juce::File() && (options.picture.existsAsFile() || options.picture.hasFileExtension ("png")))
        return fail ("with several inputs, --picture names a folder, got '" + options.picture.getFileName() + "'");
    return { options, {} };
}

} // namespace orlisk::render
