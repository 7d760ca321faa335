#pragma once

#include "HighscoreStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

/**
    The answers to list and tiers requests, kept ready in memory and kept current by the store's
    listener calls: committed entries are merged into their tiers' lists, a change made elsewhere makes
    everything be read again. Reading an answer takes one short lock that no store work ever holds,
    and a list is serialised outside it, once per batch of entries, so lists are answered while
    entries are being written.
*/
class HighscoreAnswers final : public HighscoreStore::Listener
{
public:
    using Answer = std::shared_ptr<const std::string>;

    /** Registers itself as the store's listener for its lifetime. */
    HighscoreAnswers (HighscoreStore& store, std::int64_t listLimit);
    ~HighscoreAnswers() override;

    HighscoreAnswers (const HighscoreAnswers&) = delete;
    HighscoreAnswers& operator= (const HighscoreAnswers&) = delete;

    /** The JSON answer to a list request; throws highscore::StoreError when it had to be read and could not. */
    Answer list (std::int64_t tier);

    /** The JSON answer to a tiers request; throws highscore::StoreError like list(). */
    Answer tiers();

    /**
        The JSON answer to a committed entry: its place and its tier's list, which holds the entry
        even when it stands below the listed places (the page marks the new row by its id). Throws
        highscore::StoreError like list().
    */
    Answer entryAnswer (const highscore::Submission& entry, const HighscoreStore::Added& added);

    void entriesCommitted (const std::vector<HighscoreStore::Committed>& entries) override;
    void changedElsewhere() override;

private:
    struct TierList
    {
        std::vector<HighscoreStore::ListedEntry> top;
        std::string entriesJson;
        Answer json;
    };

    using Ready = std::shared_ptr<const TierList>;

    Ready readyList (std::int64_t tier);
    Ready makeList (std::int64_t tier, std::vector<HighscoreStore::ListedEntry> top) const;
    Ready merged (std::int64_t tier, const Ready& list, const std::vector<HighscoreStore::ListedEntry>& added) const;
    void noteTier (std::int64_t tier);

    HighscoreStore& store;
    const std::int64_t listLimit;

    // Held only to look up or swap answers, never while the store reads or writes.
    std::mutex lock;
    // Counts the changes told by the store: an answer read from the store is kept only when no
    // change came while it was read, since the change may or may not be in it.
    std::uint64_t generation = 0;
    std::map<std::int64_t, Ready> lists;
    std::optional<std::set<std::int64_t>> knownTiers;
    Answer tiersJson;
};
