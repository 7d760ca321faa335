#include "PendingEntries.h"

#include "StoreError.h"

#include <algorithm>

PendingEntries::PendingEntries (std::size_t maxEntriesPerBatch)
    : maxBatch (maxEntriesPerBatch)
{
}

HighscoreStore::Added PendingEntries::submit (const highscore::Submission& entry)
{
    Pending pending { entry };
    auto result = pending.result.get_future();

    {
        const std::scoped_lock guard (lock);

        if (closed)
            throw highscore::StoreError ("the store is closing");

        waiting.push_back (&pending);
    }

    arrived.notify_one();
    return result.get();
}

std::vector<PendingEntries::Pending*> PendingEntries::nextBatch()
{
    std::unique_lock guard (lock);
    arrived.wait (guard, [this] { return closed || !waiting.empty(); });

    const auto taken = static_cast<std::ptrdiff_t> (std::min (waiting.size(), maxBatch));
    std::vector<Pending*> batch (waiting.begin(), waiting.begin() + taken);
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
