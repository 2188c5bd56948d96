// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Summary.h"

class HalvernOrliskAudioProcessor;

// The processor set as the command line says (--preset, --set, --oversampling), and the lists
// that show what those take. Nothing here reads or writes media, so orlisk-snapshot links it alone.
namespace orlisk::render
{

// Sets one parameter from text in its own units (dB, percent, item index, 0/1). Returns an error
// line for an unknown ID, a value that is not a number, or one outside the parameter's range.
juce::String applyParameterSetting (HalvernOrliskAudioProcessor& processor, const juce::String& id,
                                    const juce::String& valueText);

// Sets the processor from --preset: a factory program by number (0-6) or exact name, a preset file,
// or a user preset by the exact name the plug-in's menu shows, in that order. Not exitOk, with the
// error line, when nothing fits or the file holds no state. A user preset's name (also when given
// as a file in the user preset folder) goes to userPresetName.
RenderResult applyPreset (HalvernOrliskAudioProcessor& processor, const juce::String& preset,
                          juce::String* userPresetName = nullptr);

// Sets the processor to the state the options describe: factory program 0 (where a processor
// starts), then --preset, each --set in order, and --oversampling. Not exitOk on a bad preset or
// value, with the error line.
RenderResult configureProcessor (HalvernOrliskAudioProcessor& processor, const RenderOptions& options);

// The factory programs, one a line: index, a tab, the name.
juce::String factoryPresetList();

// The parameters --set takes, one a line: ID, a tab, the name, a tab, the values (range and unit,
// the numbered items of a choice, or 0/1 for a switch) and the default.
juce::String parameterList();

// Writes the state of the options (as configureProcessor sets it) to options.writePreset without
// rendering anything.
RenderResult writePresetOnly (const RenderOptions& options);

// Writes the processor's state to a preset file, replacing it only when the whole state is written.
RenderResult writePresetFile (HalvernOrliskAudioProcessor& processor, const juce::File& file);

} // namespace orlisk::render
