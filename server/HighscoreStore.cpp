#include "HighscoreStore.h"

HighscoreStore::~HighscoreStore() = default;

void HighscoreStore::setListener (Listener* newListener)
{
    listener = newListener;
}

void HighscoreStore::tellCommitted (const std::vector<Committed>& entries) const
{
    if (auto* l = listener.load())
        l->entriesCommitted (entries);
}

void HighscoreStore::tellChangedElsewhere() const
{
    if (auto* l = listener.load())
        l->changedElsewhere();
}
