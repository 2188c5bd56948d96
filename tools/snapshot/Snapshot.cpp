// SPDX-License-Identifier: GPL-3.0-or-later
#include "Snapshot.h"

#include "ProcessorSetup.h"
#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <map>
#include <typeinfo>

namespace orlisk::snapshot
{
namespace
{
constexpr int blockSize = 512;
constexpr double tickSeconds = 0.033; // the editor's refresh period
constexpr float speechDbfs = -18.0f;
constexpr int settleTicks = 30;
constexpr int ticksIntoSpeech = 8; // a quarter of a second, so the output has caught up with the onset

SnapshotResult failure (int code, const juce::String& error) { return { code, error, {}, {} }; }

// Marks the process as a snapshot session for as long as it lives, so that no scale is stored.
struct SnapshotSession
{
    SnapshotSession()
    {
        if (const char* value = std::getenv (orlisk::editor::snapshotVariable))
            previous = juce::String (value);
        setenv (orlisk::editor::snapshotVariable, "1", 1);
    }

    ~SnapshotSession()
    {
        if (previous)
            setenv (orlisk::editor::snapshotVariable, previous->toRawUTF8(), 1);
        else
            unsetenv (orlisk::editor::snapshotVariable);
    }

    std::optional<juce::String> previous;
};

// Plays the demo voice through the processor, one editor tick at a time, and stops a little into
// the first phrase past the middle of the file, so that the bars, holds and reductions are all in
// motion.
juce::String feedDemoVoice (HalvernOrliskAudioProcessor& processor, HalvernOrliskAudioProcessorEditor& editor)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = demoVoiceFile();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read the demo voice '" + file.getFullPathName() + "'";

    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 2 || rate < 8000.0)
        return "the demo voice '" + file.getFileName() + "' is not mono or stereo audio";

    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        return "the processor refused the demo voice's layout";

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto length = (juce::int64) reader->lengthInSamples;
    const int tickSamples = juce::roundToInt (rate * tickSeconds);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    // Host-sized blocks; the editor's timer fires every 33 ms of audio and sees what the last
    // block published, as it does in a host.
    int ticksAfterOnset = -1;
    juce::int64 nextTick = tickSamples;
    for (juce::int64 pos = 0; pos < length;)
    {
        const int n = (int) std::min<juce::int64> (blockSize, length - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        if (! reader->read (&view, 0, n, pos, true, true))
            return "cannot read the demo voice '" + file.getFullPathName() + "': read error";
        processor.processBlock (view, midi);
        pos += n;

        if (pos < nextTick)
            continue;
        nextTick += tickSamples;
        editor.timerCallback();

        if (ticksAfterOnset < 0 && pos > length / 2 && processor.getMeters().inputLeftPeakDb >= speechDbfs)
            ticksAfterOnset = 0;
        else if (ticksAfterOnset >= 0 && ++ticksAfterOnset == ticksIntoSpeech)
            break;
    }
    processor.releaseResources();
    return {};
}
// Each visible component under parent, by a path that names it the same on every build: its
// class, and its name or ID where it has one, numbered among the siblings that share them.
void describeLayout (const juce::Component& editor, const juce::Component& parent, const juce::String& path,
                     juce::StringArray& lines)
{
    std::map<juce::String, int> seen;
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        auto key = juce::String (typeid (*child).name());
        if (const auto name = child->getComponentID().isNotEmpty() ? child->getComponentID() : child->getName(); name.isNotEmpty())
            key << ":" << name;
        const auto childPath = path + "/" + key + "#" + juce::String (seen[key]++);
        const auto area = editor.getLocalArea (child, child->getLocalBounds());
        lines.add (childPath + " " + juce::String (area.getX()) + " " + juce::String (area.getY()) + " "
                   + juce::String (area.getWidth()) + " " + juce::String (area.getHeight()));
        describeLayout (editor, *child, childPath, lines);
    }
}
} // namespace

juce::File demoVoiceFile()
{
    // Installed, the voice is in the package's data folder beside bin/; built, in the source tree.
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getSiblingFile ("share")
                               .getChildFile ("orlisk/demo-voice.flac");
    return installed.existsAsFile() ? installed : juce::File (ORLISK_DEMO_VOICE);
}

SnapshotResult renderEditor (const SnapshotOptions& options)
{
    const SnapshotSession session;

    HalvernOrliskAudioProcessor processor;
    juce::String userPreset;
    if (options.preset.isNotEmpty())
        if (auto applied = orlisk::render::applyPreset (processor, options.preset, &userPreset);
            applied.exitCode != exitOk)
            return failure (applied.exitCode, applied.error);
    for (const auto& [id, value] : options.sets)
        if (auto error = orlisk::render::applyParameterSetting (processor, id, value); error.isNotEmpty())
            return failure (exitUsage, error);

    OwnedEditor<> editorHolder (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<HalvernOrliskAudioProcessorEditor*> (editorHolder.get());
    if (editor == nullptr)
        return failure (exitFileError, "the processor made no editor");

    editor->selectScale (options.scalePercent);
    if (userPreset.isNotEmpty())
        editor->refreshPresetMenu (userPreset); // the menu shows the user preset, as after loading it there

    if (options.meters)
    {
        if (auto error = feedDemoVoice (processor, *editor); error.isNotEmpty())
            return failure (exitFileError, error);
    }
    else
    {
        // A second of refreshes on a quiet processor, as an editor shows it once it has settled.
        for (int tick = 0; tick < settleTicks; ++tick)
            editor->timerCallback();
    }

    SnapshotResult result;
    result.image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    describeLayout (*editor, *editor, {}, result.layout);
    return result;
}

SnapshotResult writeSnapshot (const SnapshotOptions& options)
{
    if (! options.output.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': no such folder");

    auto result = renderEditor (options);
    if (result.exitCode != exitOk)
        return result;

    juce::TemporaryFile temp (options.output, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temp.getFile());
        if (! stream.openedOk())
            return failure (exitFileError, "cannot write '" + options.output.getFullPathName()
                                               + "': " + stream.getStatus().getErrorMessage());
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (result.image, stream))
            return failure (exitFileError, "cannot encode the snapshot as PNG");
        stream.flush();
        if (stream.getStatus().failed())
            return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': write error");
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "'");
    if (options.layout != juce::File()
        && ! options.layout.replaceWithText (result.layout.joinIntoString ("\n") + "\n", false, false, "\n"))
        return failure (exitFileError, "cannot write '" + options.layout.getFullPathName() + "'");
    return result;
}
} // namespace orlisk::snapshot
