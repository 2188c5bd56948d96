// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the real orlisk-render binary, as a user would, in a temporary folder.

#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orlisk::test
{
// exitCode stays -1 when the process does not end through a normal exit, for example when it is
// killed by a signal.
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

// Wraps the text in single quotes for a POSIX shell, turning each quote inside it into '\''. For
// example, it's becomes 'it'\''s'.
inline juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

class RenderTool : public testing::Test
{
protected:
    // The temporary file only supplies an unused, unique path; SetUp makes a directory there, and
    // TearDown removes it with everything inside.
    juce::TemporaryFile folderHolder;
    juce::File dir;

    void SetUp() override
    {
        dir = folderHolder.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    RunResult run (const juce::StringArray& args) const
    {
        // The captured output goes into sibling files outside the test folder, so it never appears
        // in filesInDir and is deleted after each run.
        const auto outFile = dir.getSiblingFile (dir.getFileName() + ".stdout");
        const auto errFile = dir.getSiblingFile (dir.getFileName() + ".stderr");
        juce::String command = quoted (ORLISK_RENDER_BINARY);
        for (const auto& a : args)
            command << " " << quoted (a);
        command << " > " << quoted (outFile.getFullPathName()) << " 2> " << quoted (errFile.getFullPathName());

        RunResult result;
        // The command runs through the shell with every argument quoted, so names containing
        // spaces, quotes or $( ) reach the tool unchanged.
        const int status = std::system (command.toRawUTF8());
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    juce::File writeWav (const char* name, const juce::AudioBuffer<float>& audio, double rate = 48000.0,
                         int bits = 24) const
    {
        const auto file = dir.getChildFile (name);
        // The old file is deleted first because a file output stream opened on an existing file
        // appends to it.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        // The writer owns the output stream and finishes the file when it goes out of scope at the
        // end of this function.
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // Returns an empty buffer when no registered format can read the file. Otherwise it reads
    // every channel and sample, and reports the sample rate only when a pointer is given.
    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return audio;
    }

    // A run that must fail: its exit code, one line on stderr that names the culprit, and
    // nothing left behind in the folder.
    struct FailureCase
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* mentions;
    };

    template <size_t N>
    void expectCleanFailures (const FailureCase (&cases)[N]) const
    {
        const auto before = filesInDir();
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto r = run (c.args);
            EXPECT_EQ (r.exitCode, c.exitCode) << r.err;
            EXPECT_TRUE (r.err.startsWith ("orlisk-render: ")) << r.err;
            // A trailing newline is allowed, but any other line break makes the error more than
            // one line.
            EXPECT_EQ (r.err.trimEnd().indexOfChar ('\n'), -1) << r.err;
            EXPECT_TRUE (r.err.contains (c.mentions)) << r.err;
            // The folder is compared after each case, not just once at the end, so a case cannot
            // hide behind a later case removing the file.
            EXPECT_EQ (filesInDir(), before);
        }
    }

    // The first pass lists visible files and folders. The second adds dot-named files, which the
    // first pass skips as hidden. Sorting, with case counted, makes the comparison independent of
    // directory order.
    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (const auto& f :
             dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
            names.addIfNotAlreadyThere (f.getFileName());
        names.sort (false);
        return names;
    }
};

// Every stage transparent or off.
inline const juce::StringArray neutral {
    "--set", "lowCutMode=0",   "--set", "compress=0",   "--set", "deEsser=0",      "--set", "eqEnabled=0",
    "--set", "broadcastFit=0", "--set", "microShift=0", "--set", "spaceEnabled=0", "--set", "densityEnabled=0",
    "--set", "softClip=0",     "--set", "autoLevel=0",  "--set", "outputGain=0",   "--set", "inputGain=0",
    "--set", "makeup=0",       "--set", "gate=0"
};
} // namespace orlisk::test
