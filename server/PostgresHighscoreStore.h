#pragma once

#include "HighscoreStore.h"
#include "PendingEntries.h"
#include "PgConnectionPool.h"
#include "TierRanks.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    The highscore lists in a PostgreSQL database, shared by any number of server processes.

    Entries are committed in batches by a writer thread on a connection from the pool: whatever
    entries wait when it is free go into one transaction, sent as one pipeline (one round trip) of a
    few statements however large the batch: one inserts all its entries, so that a batch fires one
    trigger. The batch commits without waiting for the disk and the pipeline ends with a transaction
    that does, so the tier locks are not held while the disk syncs, and nothing is answered before
    the batch is durable. A batch takes a lock per tier in the database (for all servers alike)
    before it inserts, so ids within a tier follow the order of commits. Holding the lock, it reads
    the entries other servers added to the tier since it last looked (ids above the last one it
    knows), so the places it keeps in memory are complete, and an entry's place comes from them, not
    from a count in the database. An entry that is the same as one stored within the last two
    minutes is that one sent again and is answered with it. Reads use further connections.

    Every committed change is announced by triggers in the database (LISTEN/NOTIFY); a listening
    thread tells the listener, so each server's answers follow entries made through the others.
*/
class PostgresHighscoreStore final : public HighscoreStore
{
public:
    /** Connects and creates the schema when missing; throws highscore::StoreError when that fails. */
    PostgresHighscoreStore (const std::string& url, PgConnection::Limits limits);

    /** Waits for the entries already handed to add(), then closes the connections. */
    ~PostgresHighscoreStore() override;

    PostgresHighscoreStore (const PostgresHighscoreStore&) = delete;
    PostgresHighscoreStore& operator= (const PostgresHighscoreStore&) = delete;

    std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit) override;
    std::vector<std::int64_t> tiers() override;
    void add (highscore::Submission entry, Completion done) override;
    bool remove (std::int64_t id) override;
    std::vector<Entrant> contestEntrants (std::int64_t tier) override;
    void lookForChangesElsewhere() override;
    void stopWaiting() override;

    /**
        Reads the places of all entries and starts the writers and the listening thread. add()
        starts the writers on first use; a server calls this before it listens, so that the first
        entries do not wait for the places of their tiers.
    */
    void startWriting();

private:
    /** The places of one tier's entries as this server last saw them under the tier's lock. */
    struct KnownTier
    {
        TierRanks ranks;
        std::int64_t lastId = 0;
        bool complete = false;
        // The tier's newest id now and then, oldest first, for the look for resent entries.
        std::deque<std::pair<PgConnection::Clock::time_point, std::int64_t>> idHistory;
    };

    void startWriters();
    void writeBatches();
    void commit (const std::vector<PendingEntries::Pending>& batch);
    std::vector<Added> insert (PgConnection& connection, const std::vector<PendingEntries::Pending>& batch);
    std::vector<PgConnection::Step> stepsAtOnce (const std::vector<PendingEntries::Pending>& batch,
                                                 const std::vector<std::int64_t>& tiersInBatch);
    PgConnection::Step insertStep (const std::vector<PendingEntries::Pending>& batch);
    std::vector<Added> placesAfter (const std::vector<PgConnection::Result>& results,
                                    const std::vector<PendingEntries::Pending>& batch);
    /** The rows of selectNewer into the places; placesLock must be held, as for placesOf(). */
    void noteNewer (const PGresult* rows);
    std::vector<Added> placesOf (const PGresult* rows, const std::vector<PendingEntries::Pending>& batch);
    std::vector<Added> insertReadingTiers (PgConnection& connection, const std::vector<PendingEntries::Pending>& batch,
                                           const std::vector<std::int64_t>& tiersInBatch);
    void catchUp (PgConnection& connection, std::int64_t tier);
    void readAllPlaces();
    void forgetPlaces();
    void listen (std::unique_ptr<PgConnection> first);
    void listenOn (PgConnection& connection);
    void announce (const std::string& payload);
    void forgetRemoved (const std::vector<Committed>& entries);
    void noteIds (const std::vector<std::int64_t>& tiers);
    /** An id below every entry of the tier made within the resubmit window; placesLock must be held. */
    std::int64_t idFloor (std::int64_t tier);

    const std::string url;
    const PgConnection::Limits limits;
    PgConnectionPool pool;

    // Entries waiting for a writer.
    PendingEntries waitingEntries;

    // Held only for work in memory; a tier's entries change only under its lock in the database.
    std::mutex placesLock;
    std::map<std::int64_t, KnownTier> places;
    // Counts the changes that made all places uncertain, so that places read meanwhile are not trusted.
    std::uint64_t placesGeneration = 0;
    // Below every entry made within the resubmit window before this server started.
    std::int64_t startFloor = 0;

    std::once_flag writersStarted;
    std::vector<std::thread> writers;
    std::once_flag listenerStarted;
    std::atomic<bool> stopListening { false };
    std::mutex listeningLock;
    PgConnection* listening = nullptr;
    std::thread listener;
};
