#pragma once

#include "HighscoreStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

/**
    The answers to list and tiers requests, kept in memory and kept current by the store's listener
    calls: committed entries are merged into their tiers' lists, a deletion makes its tier's list and
    the tiers stale, any other change made elsewhere every kept answer, until it is read again.

    Nothing here that an event loop calls ever touches the database: a list that is missing or
    stale is read by a thread of its own (the store thread), while the loops go on answering from
    memory. A loop that would rather have the fresh list asks to be woken once it is read, and its
    connection rests meanwhile. Reading an answer takes one short lock that no store work ever
    holds, and a list is serialised outside it, once per batch of entries.
*/
class HighscoreAnswers final : public HighscoreStore::Listener
{
public:
    using Answer = std::shared_ptr<const std::string>;
    using Wake = std::function<void()>;
    using ErrorSink = std::function<void (const std::string& message)>;

    /** The key under which the tiers answer is read and waited for; no list has tier 0. */
    static constexpr std::int64_t tiersKey = 0;

    /** What memory holds: an answer (or none yet), and whether it is known to be current. */
    struct Found
    {
        Answer answer;
        bool current = false;
        /** Its last read failed moments ago: waiting for the next one is most likely in vain. */
        bool readFailing = false;
    };

    /** Registers itself as the store's listener and starts the store thread. Read errors go to `errors`. */
    HighscoreAnswers (HighscoreStore& store, std::int64_t listLimit, ErrorSink errors);

    /** Ends the store thread; call the store's stopWaiting() first when the database may be stuck. */
    ~HighscoreAnswers() override;

    HighscoreAnswers (const HighscoreAnswers&) = delete;
    HighscoreAnswers& operator= (const HighscoreAnswers&) = delete;

    /** The JSON answer to a list request as memory holds it; a read is under way when it is not current. */
    Found list (std::int64_t tier);

    /** The JSON answer to a tiers request, like list(). */
    Found tiers();

    /**
        Calls `wake` on the store thread once the answer under `key` (a tier, or tiersKey) was read,
        or could not be. Returns false, and never calls `wake`, when that answer is current already.
    */
    bool whenRead (std::int64_t key, Wake wake);

    /**
        The JSON answer to a committed entry: its place and its tier's list as memory holds it,
        with the entry in it even when it stands below the listed places (the page marks the new
        row by its id). Without a list in memory, `evenWithoutList` gives the entry alone, else null.
    */
    Answer entryAnswer (const highscore::Submission& entry, const HighscoreStore::Added& added, bool evenWithoutList);

    void entriesCommitted (const std::vector<HighscoreStore::Committed>& entries) override;
    void entriesRemoved (const std::vector<HighscoreStore::Committed>& entries) override;
    void changedElsewhere() override;

private:
    struct TierList
    {
        std::vector<HighscoreStore::ListedEntry> top;
        std::string entriesJson;
        Answer json;
    };

    using Ready = std::shared_ptr<const TierList>;

    struct Kept
    {
        Ready list;
        bool stale = false;
    };

    /**
        Entries committed into a tier while its list is being read, merged in once it arrives; under
        tiersKey, the tiers of entries committed while the tiers are read (in `rank`).
    */
    using ArrivedMeanwhile = std::map<std::int64_t, std::vector<HighscoreStore::ListedEntry>>;

    Found lookUp (std::int64_t key);
    bool isCurrent (std::int64_t key, std::uint64_t waitingSince) const;
    void want (std::int64_t key);
    void readWanted();
    bool readOne (std::int64_t key, std::unique_lock<std::mutex>& guard);
    void lookForChanges();
    Ready makeList (std::int64_t tier, std::vector<HighscoreStore::ListedEntry> top) const;
    Ready merged (std::int64_t tier, const Ready& list, const std::vector<HighscoreStore::ListedEntry>& added) const;
    void noteTier (std::int64_t tier);

    HighscoreStore& store;
    const std::int64_t listLimit;
    const ErrorSink errors;

    // Held only to look up or swap answers, never while the store reads or writes.
    mutable std::mutex lock;
    std::condition_variable workArrived;
    // Counts the changes told by the store that leave every list uncertain: a list read meanwhile is
    // not kept, since the change may or may not be in it.
    std::uint64_t generation = 0;
    // The same for one answer (a tier, or tiersKey), counted by deletions in that tier.
    std::map<std::int64_t, std::uint64_t> changesOf;
    std::map<std::int64_t, Kept> lists;
    std::optional<std::set<std::int64_t>> knownTiers;
    Answer tiersJson;
    bool tiersStale = false;
    // What the store thread is to read, and the loops waiting for it.
    std::set<std::int64_t> wanted;
    bool lookWanted = false;
    bool lookRunning = false;

    struct Waiter
    {
        Wake wake;
        /** Counts the waiters: a look started after this one came covers it. */
        std::uint64_t since;
    };

    std::multimap<std::int64_t, Waiter> waiters;
    std::uint64_t lastWaiter = 0;
    std::uint64_t lookedUpTo = 0;
    std::map<std::int64_t, std::chrono::steady_clock::time_point> failedReads;
    ArrivedMeanwhile arrivedMeanwhile;
    std::set<std::int64_t> beingRead;
    bool stopping = false;
    std::thread reader;
};
