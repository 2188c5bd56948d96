// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/StateCodec.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace orlisk
{

// The factory program or user preset last loaded (the name the preset menu shows), and the
// signature of the sound when it was loaded, so that a change since shows. A state that arrives
// already changed has no reference to return to, so it stays changed until the next load.
// Any thread but the audio thread.
class LoadedPresetRecord
{
public:
    void set (const juce::String& name, juce::String soundSignature, bool changedBefore)
    {
        const std::scoped_lock lock (mutex);
        loadedName = name;
        signature = std::move (soundSignature);
        changedAlready = changedBefore;
    }

    // Names the loaded sound anew without taking it as the reference.
    void rename (const juce::String& name)
    {
        const std::scoped_lock lock (mutex);
        loadedName = name;
    }

    // The name, and whether the sound whose signature is given differs from the one loaded.
    state::LoadedPreset get (const juce::String& soundSignature) const
    {
        const std::scoped_lock lock (mutex);
        return { loadedName, changedAlready || soundSignature != signature };
    }

private:
    mutable std::mutex mutex;
    juce::String loadedName;
    juce::String signature;
    bool changedAlready = false;
};

} // namespace orlisk
