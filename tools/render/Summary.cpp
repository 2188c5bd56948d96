// SPDX-License-Identifier: GPL-3.0-or-later
#include "Summary.h"

#include "Media.h"

namespace orlisk::render
{

// One decimal, so -14.04 gives "-14.0 LUFS"; no value, as for silence, gives "-inf LUFS".
juce::String formatLufs (const std::optional<double>& lufs)
{
    return lufs ? juce::String (*lufs, 1) + " LUFS" : juce::String ("-inf LUFS");
}

// Adds "+" to zero and to positive values, while negatives carry their own sign: 3.2 with two
// decimals gives "+3.20".
juce::String signedDb (double db, int decimals) { return (db >= 0.0 ? "+" : "") + juce::String (db, decimals); }

juce::String formatSummary (const RenderSummary& s)
{
    // Names are padded to 17 characters, so the values line up in one column.
    auto row = [] (const char* name, const juce::String& value) {
        return juce::String (name).paddedRight (' ', 17) + value + "\n";
    };
    auto loudness = [] (const LoudnessFigures& f) {
        return formatLufs (f.integratedLufs) + " integrated, range " + juce::String (f.rangeLu, 1)
               + " LU, max short-term " + formatLufs (f.maxShortTermLufs) + ", max momentary "
               + formatLufs (f.maxMomentaryLufs);
    };
    juce::String text;
    text << "ORLISK render: " << s.input.getFileName() << " -> " << s.output.getFileName() << "\n";
    text << row ("duration", juce::String (s.durationSeconds, 3) + " s");
    text << row ("sample rate", juce::String (juce::roundToInt (s.sampleRate)) + " Hz");
    text << row ("channels", juce::String (s.channels));
    // The format row appears only when a format name is set.
    if (s.outputFormat.isNotEmpty())
        text << row ("output format", outputFormatText (s));
    if (s.measuredDecoded)
        text << row ("measured on", "the written file, decoded back: the output figures are what is delivered");
    text << row ("latency", juce::String (s.latencySamples) + " samples");
    text << row ("oversampling", "x" + juce::String (s.oversampling));
    text << row ("block", juce::String (s.blockSize) + " samples");
    text << row ("cpu", juce::String (s.cpuSeconds, 3) + " s");
    text << row ("realtime", juce::String (s.realtimeFactor, 1) + "x");
    text << row ("input peak", juce::String (s.inputPeakDbfs, 2) + " dBFS, true peak "
                                   + juce::String (s.inputLoudness.truePeakDbtp, 2) + " dBTP");
    text << row ("input loudness", loudness (s.inputLoudness));
    text << row ("output peak", juce::String (s.outputPeakDbfs, 2) + " dBFS, true peak "
                                    + juce::String (s.outputLoudness.truePeakDbtp, 2) + " dBTP");
    text << row ("output loudness", loudness (s.outputLoudness));
    text << row ("ceiling", juce::String (s.ceilingDbfs, 1) + " dBFS");
    // The target, true-peak, limiter and picture rows appear only when each one applies, and each
    // matching text helper also returns empty without it.
    if (s.targetLufs)
        text << row ("target", targetText (s));
    if (s.truePeakLimitDbtp)
        text << row ("true-peak limit", truePeakText (s));
    if (s.limiterUsed)
        text << row ("limiter", limiterText (s));
    if (s.picture != juce::File())
        text << row ("picture", s.picture.getFullPathName());
    return text;
}

juce::String targetText (const RenderSummary& s)
{
    if (! s.targetLufs)
        return {};
    auto text = juce::String (*s.targetLufs, 1) + " LUFS: ";
    // "silence" means there was no gated loudness to aim at, so no gain is reported.
    if (s.heldBackBy == "silence")
        return text + "not reached, the output has no gated loudness (silent, or under 0.4 s)";
    text << "gain " << signedDb (s.targetGainDb, 2) << " dB, ";
    // The pass count is shown only when it is above 1.
    const auto passes = s.encodingPasses > 1 ? " (" + juce::String (s.encodingPasses) + " encoding passes)" : juce::String();
    if (s.heldBackBy.isEmpty())
        return text + "reached" + passes;
    // Any reason other than "ceiling" is read as the true-peak limit. For example, -14 LUFS, gain
    // 3.2, shortfall 1.5, held back by a -1.0 dBFS ceiling gives "-14.0 LUFS: gain +3.20 dB, 1.5
    // LU short, held back by the ceiling at -1.0 dBFS".
    return text + juce::String (s.targetShortfallLu.value_or (0.0), 1) + " LU short, held back by the "
           + (s.heldBackBy == "ceiling"
                  ? "ceiling at " + juce::String (s.ceilingDbfs, 1) + " dBFS"
                  : "true-peak limit at " + juce::String (s.truePeakLimitDbtp.value_or (0.0), 1) + " dBTP")
           + passes;
}

juce::String outputFormatText (const RenderSummary& s)
{
    const auto container = media::containerNamed (s.outputFormat);
    // A name that matches no container is shown as it was given.
    if (! container)
        return s.outputFormat;
    juce::StringArray parts { media::describe (*container) };
    if (media::isLossy (*container))
        parts.add (juce::String (s.outputBitrateKbps) + " kb/s");
    else
        parts.add (s.outputBits == 32 ? juce::String ("32-bit float")
                                      : juce::String (s.outputBits) + "-bit" + (s.dithered ? ", TPDF dither" : ""));
    parts.add (juce::String (juce::roundToInt (s.outputSampleRate)) + " Hz");
    return parts.joinIntoString (", ");
}

juce::String truePeakText (const RenderSummary& s)
{
    if (! s.truePeakLimitDbtp)
        return {};
    const auto limit = juce::String (*s.truePeakLimitDbtp, 1) + " dBTP: ";
    if (s.truePeakOverDb > 0.0)
        return limit + "EXCEEDED by " + juce::String (s.truePeakOverDb, 2) + " dB";
    // The spare margin is the limit minus the output true peak: a -1.0 limit and a -1.83 peak give
    // "0.83 dB to spare".
    return limit + "met, " + juce::String (*s.truePeakLimitDbtp - s.outputLoudness.truePeakDbtp, 2) + " dB to spare";
}

juce::String limiterText (const RenderSummary& s)
{
    if (! s.limiterUsed)
        return {};
    // A reduction under 0.005 dB counts as idle.
    if (s.limiterMaxReductionDb < 0.005)
        return "idle, no true peak reached the limit";
    // The share is a fraction, shown as a percentage: 0.0123 gives "1.23 %".
    return "took peaks down by up to " + juce::String (s.limiterMaxReductionDb, 1) + " dB, by more than 1 dB for "
           + juce::String (100.0 * s.limiterOver1dbShare, 2) + " % of the time";
}

} // namespace orlisk::render
