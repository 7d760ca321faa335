#pragma once

#include "HighscoreStore.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

/**
    Entries waiting for a store's writers. submit() hands an entry in and returns at once; a writer
    takes whatever waits when it is free, up to one batch, so that entries arriving together are
    committed together, and calls each entry's completion once its batch is durable or failed. Once
    closed, no entry is taken in, and the writers still empty the queue before nextBatch() tells them
    to leave.
*/
class PendingEntries
{
public:
    struct Pending
    {
        highscore::Submission entry;
        HighscoreStore::Completion done;
    };

    explicit PendingEntries (std::size_t maxBatch);

    /** Queues an entry; throws highscore::StoreError when closed, and then `done` is never called. */
    void submit (highscore::Submission entry, HighscoreStore::Completion done);

    /** Waits for entries and takes up to one batch of them; empty once closed and nothing is left. */
    std::vector<Pending> nextBatch();

    /** Refuses new entries and wakes every writer waiting for them. */
    void close();

private:
    const std::size_t maxBatch;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Pending> waiting;
    bool closed = false;
};
