// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <mutex>
#include <utility>

namespace juce
{
// Runs one message of JUCE's queue on Linux (juce_events); false when none was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// JUCE inside a host that knows nothing of it, shared by every instance the library has in the
// process. One rule keeps the host's threads apart: JUCE's message thread is whichever thread holds
// the runtime's lock. Creating and destroying an instance, its state, activation and the UI all hold
// it, and so does whatever runs JUCE's messages, so a timer or a listener of an instance never runs
// while another thread builds, restores or frees one. The audio thread never takes it.
//
// Nothing runs in the background until a UI has been open: while one is, the host's UI thread runs
// the messages; after it closes, a thread of the runtime's own does, since the editor's machinery
// (JUCE's timer thread) is running by then.
namespace orlisk::formats::runtime
{

// Holds the runtime's lock (recursively) and makes this thread JUCE's message thread while JUCE is up.
class Lock
{
public:
    Lock();
    ~Lock();

    Lock (const Lock&) = delete;
    Lock& operator= (const Lock&) = delete;
};

// For one instance's life: JUCE is initialised while any instance exists and shut down after the
// last. Callers hold a Lock.
void acquire();
void release() noexcept;

// A UI opens or closes (callers hold a Lock): while one is open, the host's UI thread runs the
// messages (runPending, from its idle call), and the runtime's thread rests.
void uiOpened();
void uiClosed();

// Runs every waiting message on this thread. Callers hold a Lock.
void runPending();

// An instance made under the lock, with JUCE held for its life; null when making it throws.
template <typename Instance, typename... Args> Instance* create (Args&&... args) noexcept
{
    try
    {
        const Lock lock;
        acquire();
        try
        {
            return new Instance (std::forward<Args> (args)...);
        }
        catch (...)
        {
            release();
        }
    }
    catch (...)
    {
    }
    return nullptr;
}

// Frees an instance made by create, under the lock; JUCE goes with the last.
template <typename Instance> void destroy (Instance* instance) noexcept
{
    try
    {
        const Lock lock;
        delete instance;
        release();
    }
    catch (...)
    {
    }
}

} // namespace orlisk::formats::runtime
