// SPDX-License-Identifier: GPL-3.0-or-later
// The Standalone app's entry: --help and --version are answered before JUCE starts, so that they
// work without a display (the manual page is made from them); everything else is JUCE's own app.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
const char* const usage =
    "Usage: orlisk [--help] [--version]\n"
    "\n"
    "Opens ORLISK, the broadcast voice processor, as an app of its own: the voice chain runs between\n"
    "an audio input and an audio output, with the plug-in's editor. The Options button chooses the\n"
    "audio device, its inputs and outputs, the sample rate and the buffer size, and saves or loads\n"
    "the processor's state as a file. The device settings and the last state are kept in\n"
    "~/.config/ORLISK.settings; the editor's scale and the user presets are shared with the plug-ins\n"
    "(~/.config/Halvern/ORLISK).\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  --version      the version\n";
} // namespace

extern "C" int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::cout << usage;
            return 0;
        }
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::cout << "orlisk " << JucePlugin_VersionString << "\n";
            return 0;
        }
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    // JUCE's own arguments for its entry: argc and argv, or none on Windows, where it reads the
    // command line itself.
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
