/*
 * Hands entries from submitting threads to writer threads through one locked queue, taken in
 * batches from the front; closing refuses new entries while the writers drain the rest.
 */
#include "PendingEntries.h"

#include "StoreError.h"

#include <algorithm>
#include <iterator>

PendingEntries::PendingEntries (std::size_t maxEntriesPerBatch)
    : maxBatch (maxEntriesPerBatch)
{
}

void PendingEntries::submit (highscore::Submission entry, HighscoreStore::Completion done)
{
    {
        const std::scoped_lock guard (lock);

        if (closed)
            throw highscore::StoreError ("the store is closing");

        waiting.push_back ({ std::move (entry), std::move (done) });
    }

    arrived.notify_one();
}

std::vector<PendingEntries::Pending> PendingEntries::nextBatch()
{
    std::unique_lock guard (lock);
    arrived.wait (guard, [this] { return closed || !waiting.empty(); });

    // With 70 waiting and a limit of 50, this takes 50 and leaves 20 for the next call; closed
    // with nothing waiting, it takes 0.
    const auto taken = static_cast<std::ptrdiff_t> (std::min (waiting.size(), maxBatch));
    std::vector<Pending> batch (std::make_move_iterator (waiting.begin()),
                                std::make_move_iterator (waiting.begin() + taken));
    waiting.erase (waiting.begin(), waiting.begin() + taken);
    return batch;
}

void PendingEntries::close()
{
    {
        const std::scoped_lock guard (lock);
        closed = true;
    }

    arrived.notify_all();
}
