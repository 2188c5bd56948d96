// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Parameters notify through the message manager, so every test runs with JUCE initialised.
// HOME points at a fresh folder for the whole run: the user-preset folder and every other per-user
// file JUCE finds through it stay away from the real ones.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("orlisk-test-home");
    if (! home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
        return 1;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
