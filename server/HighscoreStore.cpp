/*
 * Passes a store's news on to its one listener; each tell call holds the lock shared for the whole
 * callback, so several threads may tell at once.
 */
#include "HighscoreStore.h"

#include <mutex>

HighscoreStore::~HighscoreStore() = default;

void HighscoreStore::setListener (Listener* newListener)
{
    // Exclusive, so it waits out callbacks in progress; a listener must not call this from inside
    // one.
    const std::unique_lock guard (listenerLock);
    listener = newListener;
}

void HighscoreStore::tellCommitted (const std::vector<Committed>& entries) const
{
    const std::shared_lock guard (listenerLock);

    if (listener != nullptr)
        listener->entriesCommitted (entries);
}

void HighscoreStore::tellRemoved (const std::vector<Committed>& entries) const
{
    const std::shared_lock guard (listenerLock);

    if (listener != nullptr)
        listener->entriesRemoved (entries);
}

void HighscoreStore::tellChangedElsewhere() const
{
    const std::shared_lock guard (listenerLock);

    if (listener != nullptr)
        listener->changedElsewhere();
}
