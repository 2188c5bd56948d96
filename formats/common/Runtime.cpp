// SPDX-License-Identifier: GPL-3.0-or-later
#include "Runtime.h"

#include <chrono>
#include <memory>

namespace orlisk::formats::runtime
{
namespace
{
// Neither the lock nor the state below is ever destroyed: a host may exit without freeing its
// instances (some never do), and JUCE must then not be shut down under them by a static destructor.
std::recursive_timed_mutex& mutex()
{
    static auto* m = new std::recursive_timed_mutex;
    return *m;
}

// Runs JUCE's messages after a UI has closed. It takes the lock for each message and never waits
// for it long, so whoever stops it may hold the lock meanwhile.
class MessageThread final : public juce::Thread
{
public:
    MessageThread() : juce::Thread ("ORLISK messages") { startThread(); }
    ~MessageThread() override { stopThread (-1); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            bool ran = false;
            {
                std::unique_lock<std::recursive_timed_mutex> lock (mutex(), std::defer_lock);
                if (lock.try_lock_for (std::chrono::milliseconds (5)))
                {
                    if (threadShouldExit())
                        break;
                    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
                    ran = juce::dispatchNextMessageOnSystemQueue (true);
                }
            }
            if (! ran)
                wait (1);
        }
    }
};

// Guarded by the lock.
struct State
{
    int instances = 0;
    int openUis = 0;
    bool uiHasBeenOpen = false;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<MessageThread> thread;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

void becomeMessageThread()
{
    if (state().juce != nullptr)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}
} // namespace

Lock::Lock()
{
    mutex().lock();
    becomeMessageThread();
}

Lock::~Lock() { mutex().unlock(); }

void acquire()
{
    auto& s = state();
    if (s.instances++ == 0)
        s.juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    becomeMessageThread();
}

void release() noexcept
{
    auto& s = state();
    if (--s.instances > 0)
        return;
    // JUCE shuts down with the last instance: its timer thread and message queue go with it, so
    // nothing of ours may run messages any more, and a later instance starts afresh.
    s.thread.reset();
    s.juce.reset();
    s.openUis = 0;
    s.uiHasBeenOpen = false;
}

void uiOpened()
{
    auto& s = state();
    ++s.openUis;
    s.uiHasBeenOpen = true;
    s.thread.reset();
}

void uiClosed()
{
    auto& s = state();
    if (s.openUis > 0)
        --s.openUis;
    if (s.openUis == 0 && s.instances > 0 && s.uiHasBeenOpen && s.thread == nullptr)
        s.thread = std::make_unique<MessageThread>();
}

void runPending()
{
    becomeMessageThread();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

} // namespace orlisk::formats::runtime
