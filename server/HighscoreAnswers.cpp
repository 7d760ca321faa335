#include "HighscoreAnswers.h"

#include "HighscoreJson.h"

#include <algorithm>

namespace
{
// Every valid tier may be asked for; past this many kept lists, all are read afresh.
constexpr std::size_t maxReadyLists = 1024;

bool ranksBefore (const HighscoreStore::ListedEntry& a, const HighscoreStore::ListedEntry& b)
{
    return a.throws != b.throws ? a.throws < b.throws : a.id < b.id;
}
} // namespace

HighscoreAnswers::HighscoreAnswers (HighscoreStore& storeToWatch, std::int64_t maxListed)
    : store (storeToWatch)
    , listLimit (maxListed)
{
    store.setListener (this);
}

HighscoreAnswers::~HighscoreAnswers()
{
    store.setListener (nullptr);
}

HighscoreAnswers::Answer HighscoreAnswers::list (std::int64_t tier)
{
    return readyList (tier)->json;
}

std::vector<HighscoreStore::ListedEntry> HighscoreAnswers::topEntries (std::int64_t tier)
{
    return readyList (tier)->top;
}

std::shared_ptr<const HighscoreAnswers::TierList> HighscoreAnswers::readyList (std::int64_t tier)
{
    store.lookForChangesElsewhere();
    std::uint64_t readAt = 0;

    {
        const std::scoped_lock guard (lock);

        if (const auto ready = lists.find (tier); ready != lists.end())
            return ready->second;

        readAt = generation;
    }

    auto list = makeList (tier, store.topEntries (tier, listLimit));
    const std::scoped_lock guard (lock);

    if (generation == readAt)
    {
        if (lists.size() >= maxReadyLists)
            lists.clear();

        lists[tier] = list;
    }

    return list;
}

HighscoreAnswers::Answer HighscoreAnswers::tiers()
{
    store.lookForChangesElsewhere();
    std::uint64_t readAt = 0;

    {
        const std::scoped_lock guard (lock);

        if (tiersJson != nullptr)
            return tiersJson;

        readAt = generation;
    }

    const auto stored = store.tiers();
    auto answer = std::make_shared<const std::string> (highscore::json::tiersAnswer (stored));
    const std::scoped_lock guard (lock);

    if (generation == readAt)
    {
        knownTiers.emplace (stored.begin(), stored.end());
        tiersJson = answer;
    }

    return answer;
}

void HighscoreAnswers::entriesCommitted (const std::vector<HighscoreStore::Committed>& entries)
{
    const std::scoped_lock guard (lock);
    ++generation;

    for (const auto& [tier, entry] : entries)
    {
        if (const auto ready = lists.find (tier); ready != lists.end())
            ready->second = merged (tier, ready->second, entry);

        if (knownTiers && knownTiers->insert (tier).second)
            tiersJson = std::make_shared<const std::string> (
                highscore::json::tiersAnswer ({ knownTiers->begin(), knownTiers->end() }));
    }
}

void HighscoreAnswers::changedElsewhere()
{
    const std::scoped_lock guard (lock);
    ++generation;
    lists.clear();
    knownTiers.reset();
    tiersJson.reset();
}

std::shared_ptr<const HighscoreAnswers::TierList>
HighscoreAnswers::makeList (std::int64_t tier, std::vector<HighscoreStore::ListedEntry> top) const
{
    auto json = std::make_shared<const std::string> (highscore::json::listAnswer (tier, top));
    return std::make_shared<const TierList> (TierList { std::move (top), std::move (json) });
}

std::shared_ptr<const HighscoreAnswers::TierList>
HighscoreAnswers::merged (std::int64_t tier, const std::shared_ptr<const TierList>& list,
                          const HighscoreStore::ListedEntry& entry) const
{
    auto top = list->top;
    const auto at = std::lower_bound (top.begin(), top.end(), entry, ranksBefore);

    // An answer read while the entry was being committed may hold it already.
    const bool known = at != top.end() && at->id == entry.id;
    const bool listed = at - top.begin() < listLimit;

    if (known || !listed)
        return list;

    top.insert (at, entry);

    if (static_cast<std::int64_t> (top.size()) > listLimit)
        top.pop_back();

    for (std::size_t i = 0; i < top.size(); ++i)
        top[i].rank = static_cast<std::int64_t> (i) + 1;

    return makeList (tier, std::move (top));
}
