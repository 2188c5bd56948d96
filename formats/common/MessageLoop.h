// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// Runs one message of JUCE's queue on Linux (juce_events); false when none was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orlisk::formats
{

// A plug-in inside a host that knows nothing of JUCE: its timers and asynchronous updates run on a
// thread of its own, shared by every instance in the process.
class MessageThread : private juce::Thread
{
public:
    MessageThread() : juce::Thread ("ORLISK messages") { start(); }
    ~MessageThread() override { stop(); }

    void start()
    {
        started.reset();
        startThread();
        started.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent started;
};

// While a UI is open, the host's UI thread is the message thread: it runs the queue when the host
// gives the UI its idle call, and the thread above rests.
class HostDrivenMessages
{
public:
    HostDrivenMessages()
    {
        thread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~HostDrivenMessages() { thread->start(); }

    void runPending()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    juce::SharedResourcePointer<MessageThread> thread;
};

} // namespace orlisk::formats
