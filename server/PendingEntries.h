#pragma once

#include "HighscoreStore.h"

#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <vector>

/**
    Entries waiting for a store's writers. add() hands an entry in and waits until a writer has
    answered it; a writer takes whatever waits when it is free, up to one batch, so that entries
    arriving together are committed together. Once closed, no entry is taken in, and the writers
    still empty the queue before nextBatch() tells them to leave.
*/
class PendingEntries
{
public:
    struct Pending
    {
        const highscore::Submission& entry;
        std::promise<HighscoreStore::Added> result {};
    };

    explicit PendingEntries (std::size_t maxBatch);

    /** Waits for a writer's answer; throws highscore::StoreError when closed or when the batch failed. */
    HighscoreStore::Added submit (const highscore::Submission& entry);

    /** Waits for entries and takes up to one batch of them; empty once closed and nothing is left. */
    std::vector<Pending*> nextBatch();

    /** Refuses new entries and wakes every writer waiting for them. */
    void close();

private:
    const std::size_t maxBatch;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Pending*> waiting;
    bool closed = false;
};
