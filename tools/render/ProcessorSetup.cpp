// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorSetup.h"

#include "core/FactoryPresets.h"
#include "core/PluginProcessor.h"
#include "presets/UserPresets.h"

#include <cmath>
#include <cstdlib>

namespace orlisk::render
{
namespace
{
// Accepts only text that strtod consumes completely after trimming: " 3.5 " gives 3.5, while
// "3.5dB" and empty text give nullopt. The finite check also refuses "inf" and "nan", which strtod
// would parse.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}
} // namespace

// A program number, a program's exact name, a preset file, or a user preset's name, in that order.
RenderResult applyPreset (HalvernOrliskAudioProcessor& processor, const juce::String& preset,
                          juce::String* userPresetName)
{
    // The minus is stripped only to recognise the text as a number. That way "-1" is reported as a
    // program that does not exist instead of being looked up as a name or a file.
    const auto digits = preset.startsWithChar ('-') ? preset.substring (1) : preset;
    // Text made only of digits never reaches the name, file or user-preset lookups below. A file
    // called "12" in the working folder is therefore still taken as program 12.
    if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
    {
        // Only one or two digits without a minus give an index. Longer digit strings such as "007"
        // or "123" become -1 and fail with the usage message instead of being converted.
        const int index = digits.length() <= 2 && ! preset.startsWithChar ('-') ? digits.getIntValue() : -1;
        if (index < 0 || index >= numFactoryPresets)
            return failure (exitUsage, "factory program " + preset + " does not exist: use 0 to "
                                           + juce::String (numFactoryPresets - 1) + " (see --list-presets)");
        processor.setCurrentProgram (index);
        return {};
    }

    // Names match only exactly, since juce::String equality is case-sensitive.
    for (int i = 0; i < numFactoryPresets; ++i)
        if (factoryPresetName (i) == preset)
        {
            processor.setCurrentProgram (i);
            return {};
        }

    // A file by its path first; else a preset the plug-in saved, by the name its menu shows.
    const auto userFolder = presets::getUserPresetDirectory();
    // A relative path resolves against the working directory, while an absolute path passes
    // through getChildFile unchanged.
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (preset);
    // The user folder is consulted only when no file exists at that path and only for a name
    // listPresetNames reports. The preset extension is then appended to the name.
    if (! file.existsAsFile() && presets::listPresetNames (userFolder).contains (preset))
        file = userFolder.getChildFile (preset + presets::fileExtension);
    if (! file.existsAsFile())
        return failure (exitFileError, "cannot read preset '" + preset
                                           + "': no such file, and no factory program or user preset of that name");

    // The plug-in's menu ignores such a file without a word; here the user asked for it by name.
    switch (presets::loadPresetFile (processor, file))
    {
        case presets::PresetFileError::unreadable:
            return failure (exitFileError, "cannot read preset '" + file.getFullPathName() + "'");
        case presets::PresetFileError::notAPreset:
            return failure (exitUsage, "'" + file.getFullPathName() + "' is not an ORLISK preset");
        case presets::PresetFileError::none:
            break;
    }
    processor.markPresetLoaded (file.getFileNameWithoutExtension()); // named as the preset menu would

    // Whether the preset was reached by its name or by a path, the name is reported only for a
    // file lying directly in the user folder with the preset extension. Otherwise userPresetName
    // is left untouched.
    if (userPresetName != nullptr && file.getParentDirectory() == userFolder
        && file.hasFileExtension (presets::fileExtension))
        *userPresetName = file.getFileNameWithoutExtension();
    return {};
}

juce::String applyParameterSetting (HalvernOrliskAudioProcessor& processor, const juce::String& id,
                                    const juce::String& valueText)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter ID '" + id + "'";

    const auto value = parseNumber (valueText);
    if (! value)
        return "value of " + id + " is not a number: '" + valueText + "'";

    const auto& range = parameter->getNormalisableRange();
    const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
    // A millionth of the range width. On a -24 to 24 range that is 4.8e-5, so 24.00001 still
    // counts as in range and is clamped by jlimit below.
    const double tolerance = 1.0e-6 * (range.end - range.start);
    const bool inRange = *value >= range.start - tolerance && *value <= range.end + tolerance;
    // This test matters only for non-float parameters. A toggle accepts "1.0" but refuses "0.5".
    const bool whole = std::abs (*value - std::round (*value)) < 1.0e-9;

    if (! inRange || (! isFloat && ! whole))
    {
        const auto allowed = isFloat ? juce::String (range.start, 1) + " to " + juce::String (range.end, 1)
                                     : "a whole number from " + juce::String ((int) range.start) + " to "
                                           + juce::String ((int) range.end);
        return "value of " + id + " out of range: '" + valueText + "' (allowed: " + allowed + ")";
    }

    // The value is clamped into the range, which absorbs the tolerance, and then mapped to 0..1
    // through the parameter's own range, so any skew or step of that range applies.
    parameter->setValueNotifyingHost (
        parameter->convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *value)));
    return {};
}

RenderResult configureProcessor (HalvernOrliskAudioProcessor& processor, const RenderOptions& options)
{
    // The preset goes first so that each --set overrides what the program set. The first failure
    // returns at once and leaves later settings unapplied.
    if (options.preset.isNotEmpty())
        if (auto result = applyPreset (processor, options.preset); result.exitCode != exitOk)
            return result;

    for (const auto& [id, value] : options.sets)
        if (auto error = applyParameterSetting (processor, id, value); error.isNotEmpty())
            return failure (exitUsage, error);

    // 0 keeps the processor's current oversampling. 4 selects quality 1, and any other non-zero
    // value selects quality 0.
    if (options.oversampling != 0)
        processor.setOversamplingQuality (options.oversampling == 4 ? 1 : 0);
    return {};
}

juce::String factoryPresetList()
{
    juce::String text;
    for (int i = 0; i < numFactoryPresets; ++i)
        text << i << "\t" << factoryPresetName (i) << "\n";
    return text;
}

juce::String parameterList()
{
    // Whole numbers without a decimal point, so that the text reads as --set takes it.
    auto number = [] (float v) {
        // For example, 24.0 prints as "24", and 0.5 prints as "0.50", which is trimmed to "0.5".
        return v == std::round (v) ? juce::String ((int) v) : juce::String (v, 2).trimCharactersAtEnd ("0");
    };
    // The view is passed with its length because a string_view need not end in a null character.
    auto text = [] (std::string_view s) { return juce::String (s.data(), s.size()); };

    juce::String list;
    for (const auto& info : parameterTable)
    {
        list << text (info.id) << "\t" << text (info.name) << "\t";
        if (info.kind == ParamKind::floating)
            list << number (info.minValue) << " to " << number (info.maxValue)
                 << (info.label.empty() ? juce::String() : " " + text (info.label));
        else if (info.kind == ParamKind::toggle)
            list << "0 or 1";
        else
            for (int i = 0; i < info.numItems; ++i)
                list << (i > 0 ? ", " : "") << i << " " << text (info.items[(size_t) i]);
        list << " (default " << number (info.defaultValue) << ")\n";
    }
    return list;
}

RenderResult writePresetOnly (const RenderOptions& options)
{
    // The folder is checked before a processor is built, so a bad path fails cheaply.
    if (! options.writePreset.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.writePreset.getFullPathName() + "': no such folder");

    // The processor is fresh, so the written state is its starting state with only the options
    // applied on top.
    HalvernOrliskAudioProcessor processor;
    if (auto result = configureProcessor (processor, options); result.exitCode != exitOk)
        return result;
    return writePresetFile (processor, options.writePreset);
}

RenderResult writePresetFile (HalvernOrliskAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! presets::writeFileSafely (file, state))
        return failure (exitFileError, "cannot write the preset '" + file.getFullPathName() + "'");
    return {};
}

} // namespace orlisk::render
