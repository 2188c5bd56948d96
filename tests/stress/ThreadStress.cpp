// SPDX-License-Identifier: GPL-3.0-or-later
// The processor under every thread that may reach it at once: an audio thread processing blocks of
// random sizes, threads of a host setting parameters, saving and restoring states, changing programs,
// the oversampling quality and re-preparing, and the message thread opening and using the editor.
// Built with ThreadSanitizer, which reports any race; this program itself fails on a crash, on a
// sample that is not finite or above the ceiling, or when a thread stops making progress.
//
// Usage: orlisk_thread_stress [seconds]

#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
// Input stays below the lowest ceiling (-6 dB), so that a bypassed block, which is the input
// itself, is also within every ceiling; the highest ceiling is -0.1 dB.
constexpr float inputPeak = 0.49f;
const float highestCeiling = juce::Decibels::decibelsToGain (-0.1f) * (1.0f + 1.0e-6f);

std::atomic<bool> stop { false };
std::mutex failureMutex;
std::string firstFailure;

void fail (const std::string& what)
{
    const std::lock_guard<std::mutex> lock (failureMutex);
    if (firstFailure.empty())
        firstFailure = what;
    stop = true;
}

struct Counters
{
    std::atomic<long> blocks { 0 }, parameterSweeps { 0 }, restores { 0 }, programChanges { 0 }, editorVisits { 0 },
        editorActions { 0 };
};

void audioThread (HalvernOrliskAudioProcessor& processor, Counters& counters)
{
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    std::mt19937 rng (1);
    std::uniform_int_distribution<int> size (0, maxBlock);
    std::uniform_real_distribution<float> sample (-inputPeak, inputPeak);

    while (! stop)
    {
        const int n = size (rng);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, sample (rng));

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (const float y = buffer.getSample (ch, i); ! std::isfinite (y) || std::abs (y) > highestCeiling)
                    return fail ("output sample " + std::to_string (y) + " in block " + std::to_string (counters.blocks.load()));
        ++counters.blocks;
    }
}

void parameterThread (HalvernOrliskAudioProcessor& processor, Counters& counters, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    const auto parameters = processor.getParameters();
    while (! stop)
    {
        for (auto* p : parameters)
            p->setValueNotifyingHost (anywhere (rng));
        ++counters.parameterSweeps;
        std::this_thread::yield();
    }
}

void stateThread (HalvernOrliskAudioProcessor& processor, Counters& counters)
{
    std::mt19937 rng (3);
    std::vector<juce::MemoryBlock> states;
    while (! stop)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (states.size() < 8)
            states.push_back (state);
        else
            states[rng() % states.size()] = state;

        const auto& chosen = states[rng() % states.size()];
        processor.setStateInformation (chosen.getData(), (int) chosen.getSize());
        ++counters.restores;
    }
}

void programThread (HalvernOrliskAudioProcessor& processor, Counters& counters)
{
    std::mt19937 rng (4);
    while (! stop)
    {
        processor.setCurrentProgram ((int) (rng() % 7));
        processor.setOversamplingQuality ((int) (rng() % 2));
        if (processor.getCurrentProgram() < 0 || processor.getCurrentProgram() >= 7)
            return fail ("a program index out of range");
        if (rng() % 8 == 0)
            processor.prepareToPlay (sampleRate, maxBlock);
        ++counters.programChanges;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Delivers messages (timers, repaints, asynchronous updates) for a while, as a host's event loop does.
void pumpMessages (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

template <typename T> T* findChild (juce::Component& parent, const std::function<bool (T&)>& matches)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<T*> (child); c != nullptr && matches (*c))
            return c;
    return nullptr;
}

void clickTextButton (juce::Component& editor, const juce::String& text)
{
    if (auto* b = findChild<juce::TextButton> (editor, [&] (juce::TextButton& c) { return c.getButtonText() == text; }))
        if (b->onClick != nullptr)
            b->onClick();
}

// One visit of the editor on the message thread: its timer running and the window painted, while
// the user switches A/B, oversampling and presets and turns a knob. (Put on a desktop, the window
// would meet X errors that end a process not run as an application.)
void visitEditor (HalvernOrliskAudioProcessor& processor, Counters& counters, std::mt19937& rng, double endTime)
{
    OwnedEditor<> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("no editor");
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    const juce::String times = juce::String::fromUTF8 ("\xc3\x97");
    // Building an editor is slow under the sanitizer, so each visit lasts a good many actions.
    for (int step = 0; step < 100 && ! stop && juce::Time::getMillisecondCounterHiRes() < endTime; ++step)
    {
        pumpMessages (15.0);
        ++counters.editorActions;
        switch (rng() % 6)
        {
            case 0: clickTextButton (*editor, rng() % 2 == 0 ? "A" : "B"); break;
            case 1: clickTextButton (*editor, times + (rng() % 2 == 0 ? "2" : "4")); break;
            case 2:
                if (auto* box = findChild<juce::ComboBox> (*editor, [] (juce::ComboBox& c) { return c.getName() == "Preset"; }))
                    box->setSelectedId (1 + (int) (rng() % 7), juce::sendNotificationSync);
                break;
            case 3:
                if (auto* knob = findChild<juce::Slider> (*editor, [] (juce::Slider& c) { return c.getName() == "Compress"; }))
                    knob->setValue ((double) (rng() % 100), juce::sendNotificationSync);
                break;
            case 4:
                // The loudness readout's controls, while its figures are read by the timer.
                processor.resetLoudness();
                processor.setLoudnessResetOnPlay (rng() % 2 == 0);
                break;
            default: clickTextButton (*editor, rng() % 2 == 0 ? "<" : ">"); break;
        }
        if (step == 0)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
    }
    editor.reset();
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 30.0;

    // User presets and editor settings go to a folder of the run's own.
    const auto home = juce::File::createTempFile ("orlisk-stress-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        orlisk::editor::setSettingsFolder (home);

        HalvernOrliskAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);

        Counters counters;
        std::vector<std::thread> threads;
        threads.emplace_back (audioThread, std::ref (processor), std::ref (counters));
        threads.emplace_back (parameterThread, std::ref (processor), std::ref (counters), 11u);
        threads.emplace_back (parameterThread, std::ref (processor), std::ref (counters), 12u);
        threads.emplace_back (stateThread, std::ref (processor), std::ref (counters));
        threads.emplace_back (programThread, std::ref (processor), std::ref (counters));

        // The message thread: editor visits until the time is up. Every thread must have made progress
        // in each slice of the run, or it is taken as hung.
        std::mt19937 rng (5);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto lastCheck = start;
        long seen[4] = { 0, 0, 0, 0 };
        while (! stop && juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
        {
            visitEditor (processor, counters, rng, start + seconds * 1000.0);
            ++counters.editorVisits;

            if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastCheck > 20000.0)
            {
                const long now4[4] = { counters.blocks.load(), counters.parameterSweeps.load(), counters.restores.load(),
                                       counters.programChanges.load() };
                for (int i = 0; i < 4; ++i)
                    if (now4[i] == seen[i])
                        fail ("thread " + std::to_string (i) + " made no progress for 20 s");
                std::copy (now4, now4 + 4, seen);
                lastCheck = now;
            }
        }
        stop = true;
        for (auto& t : threads)
            t.join();

        std::printf ("stress-threads: %.0f s, %ld blocks, %ld parameter sweeps, %ld restores, %ld program and "
                     "quality changes, %ld editor visits with %ld actions\n",
                     (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, counters.blocks.load(),
                     counters.parameterSweeps.load(), counters.restores.load(), counters.programChanges.load(),
                     counters.editorVisits.load(), counters.editorActions.load());
        orlisk::editor::setSettingsFolder ({});
    }
    home.deleteRecursively();

    if (! firstFailure.empty())
    {
        std::fprintf (stderr, "stress-threads: FAILED: %s\n", firstFailure.c_str());
        status = 1;
    }
    return status;
}
