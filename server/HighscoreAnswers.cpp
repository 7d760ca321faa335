#include "HighscoreAnswers.h"

#include "HighscoreJson.h"

#include <algorithm>
#include <limits>

namespace
{
// Every valid tier may be asked for; past this many kept lists, all are read afresh.
constexpr std::size_t maxReadyLists = 1024;
// After a failed read, requests for the same answer do not wait for the next one for this long.
constexpr auto failureMemory = std::chrono::seconds (5);

bool ranksBefore (const HighscoreStore::ListedEntry& a, const HighscoreStore::ListedEntry& b)
{
    return a.throws != b.throws ? a.throws < b.throws : a.id < b.id;
}

// An answer read while the entry was being committed may hold it already.
bool entersList (const std::vector<HighscoreStore::ListedEntry>& top, const HighscoreStore::ListedEntry& entry,
                 std::int64_t listLimit)
{
    const auto at = std::lower_bound (top.begin(), top.end(), entry, ranksBefore);
    const bool known = at != top.end() && at->id == entry.id;
    return !known && at - top.begin() < listLimit;
}
} // namespace

HighscoreAnswers::HighscoreAnswers (HighscoreStore& storeToWatch, std::int64_t maxListed, ErrorSink errorSink)
    : store (storeToWatch)
    , listLimit (maxListed)
    , errors (std::move (errorSink))
{
    store.setListener (this);
    reader = std::thread ([this] { readWanted(); });
}

HighscoreAnswers::~HighscoreAnswers()
{
    store.setListener (nullptr);

    {
        const std::scoped_lock guard (lock);
        stopping = true;
    }

    workArrived.notify_all();
    reader.join();
}

HighscoreAnswers::Found HighscoreAnswers::list (std::int64_t tier)
{
    return lookUp (tier);
}

HighscoreAnswers::Found HighscoreAnswers::tiers()
{
    return lookUp (tiersKey);
}

HighscoreAnswers::Found HighscoreAnswers::lookUp (std::int64_t key)
{
    const bool lookDue = store.changesMayBePending();
    const std::scoped_lock guard (lock);
    Found found;

    if (key == tiersKey)
        found = { tiersJson, tiersJson != nullptr && !tiersStale };
    else if (const auto kept = lists.find (key); kept != lists.end())
        found = { kept->second.list->json, !kept->second.stale };

    if (!found.current)
    {
        want (key);
        const auto failed = failedReads.find (key);
        found.readFailing =
            failed != failedReads.end() && std::chrono::steady_clock::now() - failed->second < failureMemory;
    }

    if (lookDue)
    {
        lookWanted = true;
        found.current = false;
        workArrived.notify_one();
    }

    return found;
}

bool HighscoreAnswers::isCurrent (std::int64_t key, std::uint64_t waitingSince) const
{
    // A look for changes elsewhere that started after the waiter came covers whatever it saw
    // coming; one asked for later does not concern it. So waiters go once their look is done,
    // even when entries keep coming and looks keep being asked for.
    if ((lookWanted || lookRunning) && waitingSince > lookedUpTo)
        return false;

    if (key == tiersKey)
        return tiersJson != nullptr && !tiersStale;

    const auto kept = lists.find (key);
    return kept != lists.end() && !kept->second.stale;
}

void HighscoreAnswers::want (std::int64_t key)
{
    if (wanted.insert (key).second)
        workArrived.notify_one();
}

bool HighscoreAnswers::whenRead (std::int64_t key, Wake wake)
{
    const std::scoped_lock guard (lock);

    if (isCurrent (key, std::numeric_limits<std::uint64_t>::max()) || stopping)
        return false;

    want (key);
    waiters.emplace (key, Waiter { std::move (wake), ++lastWaiter });
    return true;
}

void HighscoreAnswers::readWanted()
{
    std::unique_lock guard (lock);

    for (;;)
    {
        workArrived.wait (guard, [this] { return stopping || lookWanted || !wanted.empty(); });

        if (stopping)
            return;

        if (lookWanted)
        {
            lookWanted = false;
            lookRunning = true;
            const auto covered = lastWaiter;
            guard.unlock();
            lookForChanges();
            guard.lock();
            lookRunning = false;
            lookedUpTo = covered;
        }

        std::set<std::int64_t> attempted;

        for (const auto key : std::exchange (wanted, {}))
        {
            if (isCurrent (key, 0))
                continue;

            if (readOne (key, guard))
                attempted.insert (key);
        }

        // Woken outside the lock: waking resumes a connection, which takes locks of its own.
        std::vector<Wake> wakes;

        for (auto w = waiters.begin(); w != waiters.end();)
        {
            if (attempted.contains (w->first) || isCurrent (w->first, w->second.since))
            {
                wakes.push_back (std::move (w->second.wake));
                w = waiters.erase (w);
            }
            else
            {
                ++w;
            }
        }

        guard.unlock();

        for (const auto& wake : wakes)
            wake();

        guard.lock();
    }
}

void HighscoreAnswers::lookForChanges()
{
    try
    {
        store.lookForChangesElsewhere();
    }
    catch (const std::exception& e)
    {
        errors (e.what());
    }
}

bool HighscoreAnswers::readOne (std::int64_t key, std::unique_lock<std::mutex>& guard)
{
    const auto readAt = generation;
    const auto keyReadAt = changesOf[key];
    beingRead.insert (key);
    arrivedMeanwhile.erase (key);
    guard.unlock();

    std::optional<std::vector<std::int64_t>> storedTiers;
    Ready list;

    try
    {
        if (key == tiersKey)
            storedTiers = store.tiers();
        else
            list = makeList (key, store.topEntries (key, listLimit));
    }
    catch (const std::exception& e)
    {
        errors (e.what());
    }

    guard.lock();
    beingRead.erase (key);

    if (storedTiers || list != nullptr)
        failedReads.erase (key);
    else
        failedReads[key] = std::chrono::steady_clock::now();

    auto arrived = std::move (arrivedMeanwhile[key]);
    arrivedMeanwhile.erase (key);

    if (!storedTiers && list == nullptr)
        return true;

    // A change that leaves everything (or this answer) uncertain came during the read: read once more.
    if (readAt != generation || keyReadAt != changesOf[key])
    {
        want (key);
        return false;
    }

    if (storedTiers)
    {
        knownTiers.emplace (storedTiers->begin(), storedTiers->end());

        for (const auto& e : arrived)
            knownTiers->insert (e.rank);

        tiersJson = std::make_shared<const std::string> (
            highscore::json::tiersAnswer ({ knownTiers->begin(), knownTiers->end() }));
        tiersStale = false;
        return true;
    }

    if (lists.size() >= maxReadyLists && !lists.contains (key))
        lists.clear();

    lists[key] = { arrived.empty() ? list : merged (key, list, arrived), false };
    return true;
}

HighscoreAnswers::Answer HighscoreAnswers::entryAnswer (const highscore::Submission& entry,
                                                        const HighscoreStore::Added& added, bool evenWithoutList)
{
    const HighscoreStore::ListedEntry own { added.id, added.rank, entry.firstname, entry.lastname, entry.throws };
    Ready list;

    {
        const std::scoped_lock guard (lock);

        if (const auto kept = lists.find (entry.tier); kept != lists.end())
            list = kept->second.list;
    }

    if (list == nullptr)
    {
        if (!evenWithoutList)
            return nullptr;

        // What is known: the entry itself, at its place.
        return std::make_shared<const std::string> (
            highscore::json::entryAnswer (entry.tier, added, highscore::json::entriesArray ({ own })));
    }

    const auto& top = list->top;

    if (std::any_of (top.begin(), top.end(), [&] (const auto& e) { return e.id == added.id; }))
        return std::make_shared<const std::string> (
            highscore::json::entryAnswer (entry.tier, added, list->entriesJson));

    const auto below = highscore::json::withEntry (list->entriesJson, own);
    return std::make_shared<const std::string> (highscore::json::entryAnswer (entry.tier, added, below));
}

void HighscoreAnswers::entriesCommitted (const std::vector<HighscoreStore::Committed>& entries)
{
    std::map<std::int64_t, std::vector<HighscoreStore::ListedEntry>> byTier;

    for (const auto& [tier, entry] : entries)
        byTier[tier].push_back (entry);

    std::vector<std::pair<std::int64_t, Ready>> toMerge;

    {
        const std::scoped_lock guard (lock);

        for (const auto& [tier, added] : byTier)
        {
            noteTier (tier);

            // A read under way may or may not hold these; they are merged into it when it arrives.
            if (beingRead.contains (tier))
                std::ranges::copy (added, std::back_inserter (arrivedMeanwhile[tier]));

            if (beingRead.contains (tiersKey))
                arrivedMeanwhile[tiersKey].push_back ({ 0, tier, {}, {}, 0 });

            if (const auto kept = lists.find (tier); kept != lists.end())
                toMerge.emplace_back (tier, kept->second.list);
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
        auto& kept = now->second.list;
        kept = kept == before ? mergedLists[i] : merged (tier, kept, byTier[tier]);
    }
}

void HighscoreAnswers::noteTier (std::int64_t tier)
{
    if (knownTiers && knownTiers->insert (tier).second)
        tiersJson = std::make_shared<const std::string> (
            highscore::json::tiersAnswer ({ knownTiers->begin(), knownTiers->end() }));
}

void HighscoreAnswers::entriesRemoved (const std::vector<HighscoreStore::Committed>& entries)
{
    // Only the tiers of the deleted entries are read again, and the tiers (one may be empty now).
    const std::scoped_lock guard (lock);
    knownTiers.reset();

    for (const auto& [key, entry] : entries)
    {
        ++changesOf[key];

        if (const auto kept = lists.find (key); kept != lists.end())
        {
            kept->second.stale = true;
            want (key);
        }
    }

    ++changesOf[tiersKey];

    if (tiersJson != nullptr)
    {
        tiersStale = true;
        want (tiersKey);
    }
}

void HighscoreAnswers::changedElsewhere()
{
    // The last good answers stay for whoever cannot wait; each is read again at once.
    const std::scoped_lock guard (lock);
    ++generation;
    knownTiers.reset();

    for (auto& [tier, kept] : lists)
    {
        kept.stale = true;
        want (tier);
    }

    if (tiersJson != nullptr)
    {
        tiersStale = true;
        want (tiersKey);
    }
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
    // Most entries stand below the listed places, and every server hears of every batch (its own
    // twice: from its writer and from the database): the list is copied only when one enters it.
    if (std::none_of (added.begin(), added.end(),
                      [&] (const auto& entry) { return entersList (list->top, entry, listLimit); }))
        return list;

    auto top = list->top;
    bool changed = false;

    for (const auto& entry : added)
    {
        if (!entersList (top, entry, listLimit))
            continue;

        top.insert (std::lower_bound (top.begin(), top.end(), entry, ranksBefore), entry);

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
