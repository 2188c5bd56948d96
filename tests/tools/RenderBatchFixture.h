// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Batches of generated voice files through the real orlisk-render binary.

#include "tools/RenderToolFixture.h"

namespace orlisk::test
{
class RenderBatch : public RenderTool
{
protected:
    juce::File folder (const char* name) const
    {
        const auto f = dir.getChildFile (name);
        f.createDirectory();
        return f;
    }

    void writeVoice (const juce::File& file, unsigned seed, int channels, double rate = 48000.0) const
    {
        const auto voice = voiceLike (seed, rate, (int) (rate * 2.5), 0.4f);
        juce::AudioBuffer<float> audio (channels, (int) voice.size());
        for (int ch = 0; ch < channels; ++ch)
            audio.copyFrom (ch, 0, voice.data(), (int) voice.size());
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Every file under a folder, hidden ones too, by name.
    static juce::StringArray namesIn (const juce::File& f)
    {
        juce::StringArray names;
        for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (child.getFileName());
        names.sort (false);
        return names;
    }

    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return data;
    }

    // The table row of a file: the line of the summary that starts with its name.
    static juce::String rowOf (const juce::String& out, const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (out))
            if (line.startsWith (name + " "))
                return line;
        return {};
    }
};
} // namespace orlisk::test
