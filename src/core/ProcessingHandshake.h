// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <thread>

namespace orlisk
{

// Keeps the audio thread out of the chain while another thread rebuilds it, without the audio thread
// ever waiting: a rebuild raises its flag and waits until no block is inside; a block that finds the
// flag raised stays out, and its caller outputs silence, as a suspended processor does.
//
// Each side stores its own flag and then loads the other's. That is correct only with sequentially
// consistent ordering (every access here uses it): with acquire and release alone, both sides could
// miss the other's store, and a block would run on a chain half rebuilt.
class ProcessingHandshake
{
public:
    // Audio thread only: whether this block may run the chain. After true, leaveBlock() when done.
    bool enterBlock() noexcept
    {
        inside.store (true, std::memory_order_seq_cst);
        if (! rebuilding.load (std::memory_order_seq_cst))
            return true;
        inside.store (false, std::memory_order_seq_cst);
        return false;
    }

    void leaveBlock() noexcept { inside.store (false, std::memory_order_seq_cst); }

    // Any thread but the audio thread: the chain is the holder's for the scope's length. Callers
    // make one rebuild at a time (they hold their own lock around it).
    class Rebuild
    {
    public:
        explicit Rebuild (ProcessingHandshake& h) noexcept : owner (h)
        {
            owner.rebuilding.store (true, std::memory_order_seq_cst);
            while (owner.inside.load (std::memory_order_seq_cst))
                std::this_thread::yield();
        }
        ~Rebuild() { owner.rebuilding.store (false, std::memory_order_seq_cst); }

        Rebuild (const Rebuild&) = delete;
        Rebuild& operator= (const Rebuild&) = delete;

    private:
        ProcessingHandshake& owner;
    };

private:
    std::atomic<bool> rebuilding { false };
    std::atomic<bool> inside { false };
};

} // namespace orlisk
