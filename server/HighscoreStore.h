#pragma once

#include "StoreError.h"
#include "SubmissionCheck.h"

#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

/**
    Where the highscore lists live: one list per tier, ranked by throws (fewest first), ties by the
    earlier entry. Addresses and contest flags are stored for the maker and never listed.

    Every member may be called from any thread at once. Failures are thrown as highscore::StoreError,
    whatever the backend. A listener is told of every committed entry and of changes the store only
    noticed (another process changed the database), so that answers kept in memory stay current.
*/
class HighscoreStore
{
public:
    /** An entry as the lists show it: no address, no contest flag. */
    struct ListedEntry
    {
        std::int64_t id = 0;
        std::int64_t rank = 0;
        std::string firstname;
        std::string lastname;
        std::int64_t throws = 0;
    };

    /** A contest entrant, for the maker's export. */
    struct Entrant
    {
        ListedEntry entry;
        std::string address;
        std::int64_t credits = 0;
        std::string createdAt;
    };

    struct Added
    {
        std::int64_t id = 0;
        /** The entry's place in its tier's list when it was committed. */
        std::int64_t rank = 0;
        /** The same entry had been stored moments before (sent again after a lost answer): this is that one. */
        bool sentAgain = false;
    };

    /** What became of an entry: durable with its place, or refused by the database with its message. */
    using Outcome = std::variant<Added, highscore::StoreError>;

    /** Called once per entry on a writer's thread; must be quick, the next batch waits for it. */
    using Completion = std::function<void (const Outcome&)>;

    /** An entry that is now durable, with the tier it was entered for. */
    struct Committed
    {
        std::int64_t tier = 0;
        ListedEntry entry;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The entries are durable. Called before the completion of any of them. */
        virtual void entriesCommitted (const std::vector<Committed>& entries) = 0;

        /** The entries were deleted (their ids, tiers and throws are told): only their tiers changed. */
        virtual void entriesRemoved (const std::vector<Committed>& entries) = 0;

        /** The lists may have changed in a way the store cannot describe: forget what is known of them. */
        virtual void changedElsewhere() = 0;
    };

    virtual ~HighscoreStore();

    /** The best `limit` entries of a tier, best first. */
    virtual std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit) = 0;

    /** The tiers that have entries, lowest first. */
    virtual std::vector<std::int64_t> tiers() = 0;

    /**
        Queues an entry and returns at once; `done` is told once it is durable, with its id and its
        place in the tier's list, or why it could not be stored. Throws highscore::StoreError, and
        then never calls `done`, when the store cannot take entries at all.
    */
    virtual void add (highscore::Submission entry, Completion done) = 0;

    /** Deletes an entry; false when there was none with this id. */
    virtual bool remove (std::int64_t id) = 0;

    /** The contest entrants of a tier in list order, each with its place in the whole list. */
    virtual std::vector<Entrant> contestEntrants (std::int64_t tier) = 0;

    /**
        Tells the listener when the database was changed by someone else since the last look. May
        read the database, so it is called from a thread of the answers', never from an event loop;
        a backend whose database reports such changes by itself does nothing here.
    */
    virtual void lookForChangesElsewhere() = 0;

    /**
        True when lookForChangesElsewhere() has something to look at. Never touches the database,
        so an event loop may ask it before it answers from memory.
    */
    virtual bool changesMayBePending() { return false; }

    /**
        From now on no call waits for the database: calls in progress and later ones fail at once
        where the backend can end them. For a stop that must be over in bounded time.
    */
    virtual void stopWaiting() {}

    /**
        Sets (or, with nullptr, removes) the one listener. Set it before the store is used from other
        threads; removing it waits for a call to it in progress, so the listener may go right after.
    */
    void setListener (Listener* newListener);

protected:
    void tellCommitted (const std::vector<Committed>& entries) const;
    void tellRemoved (const std::vector<Committed>& entries) const;
    void tellChangedElsewhere() const;

private:
    // A backend may tell from a thread of its own (a notification from the database) at any time.
    mutable std::shared_mutex listenerLock;
    Listener* listener = nullptr;
};
