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

HighscoreAnswers::Answer HighscoreAnswers::entryAnswer (const highscore::Submission& entry,
                                                        const HighscoreStore::Added& added)
{
    const auto list = readyList (entry.tier);
    const auto& top = list->top;

    if (std::any_of (top.begin(), top.end(), [&] (const auto& e) { return e.id == added.id; }))
        return std::make_shared<const std::string> (
            highscore::json::entryAnswer (entry.tier, added, list->entriesJson));

    const auto below = highscore::json::withEntry (
        list->entriesJson, { added.id, added.rank, entry.firstname, entry.lastname, entry.throws });
    return std::make_shared<const std::string> (highscore::json::entryAnswer (entry.tier, added, below));
}

HighscoreAnswers::Ready HighscoreAnswers::readyList (std::int64_t tier)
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
    std::map<std::int64_t, std::vector<HighscoreStore::ListedEntry>> byTier;

    for (const auto& [tier, entry] : entries)
        byTier[tier].push_back (entry);

    std::vector<std::pair<std::int64_t, Ready>> toMerge;

    {
        const std::scoped_lock guard (lock);
        ++generation;

        for (const auto& [tier, added] : byTier)
        {
            noteTier (tier);

            if (const auto ready = lists.find (tier); ready != lists.end())
                toMerge.emplace_back (tier, ready->second);
        }
    }

    // Serialised without the lock: lists keep being answered, the old ones until the new are in.
    std::vector<Ready> mergedLists;

    for (const auto& [tier, list] : toMerge)
        mergedLists.push_back (merged (tier, list, byTier[tier]));

    const std::scoped_lock guard (lock);

    for (std::size_t i = 0; i < toMerge.size(); ++i)
    {
        const auto& [tier, before] = toMerge[i];
        const auto now = lists.find (tier);

        if (now == lists.end())
            continue;

        // Another batch got in first (a backend with several writers), or the list was read again
        // after this batch was committed: merging once more keeps both, and finds known entries.
        now->second = now->second == before ? mergedLists[i] : merged (tier, now->second, byTier[tier]);
    }
}

void HighscoreAnswers::noteTier (std::int64_t tier)
{
    if (knownTiers && knownTiers->insert (tier).second)
        tiersJson = std::make_shared<const std::string> (
            highscore::json::tiersAnswer ({ knownTiers->begin(), knownTiers->end() }));
}

void HighscoreAnswers::changedElsewhere()
{
    const std::scoped_lock guard (lock);
    ++generation;
    lists.clear();
    knownTiers.reset();
    tiersJson.reset();
}

HighscoreAnswers::Ready HighscoreAnswers::makeList (std::int64_t tier,
                                                    std::vector<HighscoreStore::ListedEntry> top) const
{
    auto entriesJson = highscore::json::entriesArray (top);
    auto json = std::make_shared<const std::string> (highscore::json::listAnswer (tier, entriesJson));
    return std::make_shared<const TierList> (TierList { std::move (top), std::move (entriesJson), std::move (json) });
}

HighscoreAnswers::Ready HighscoreAnswers::merged (std::int64_t tier, const Ready& list,
                                                  const std::vector<HighscoreStore::ListedEntry>& added) const
{
    auto top = list->top;
    bool changed = false;

    for (const auto& entry : added)
    {
        const auto at = std::lower_bound (top.begin(), top.end(), entry, ranksBefore);

        // An answer read while the entry was being committed may hold it already.
        const bool known = at != top.end() && at->id == entry.id;
        const bool listed = at - top.begin() < listLimit;

        if (known || !listed)
            continue;

        top.insert (at, entry);

        if (static_cast<std::int64_t> (top.size()) > listLimit)
            top.pop_back();

        changed = true;
    }

    if (!changed)
        return list;

    for (std::size_t i = 0; i < top.size(); ++i)
        top[i].rank = static_cast<std::int64_t> (i) + 1;

    return makeList (tier, std::move (top));
}
