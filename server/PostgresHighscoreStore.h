#pragma once

#include "HighscoreStore.h"
#include "PgConnectionPool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    The highscore lists in a PostgreSQL database, shared by any number of server processes.

    Entries are committed in batches by a few writer threads, each on a connection of its own
    from the pool: whatever entries wait when a writer is free go into one transaction. A batch
    takes a lock per tier in the database (for all servers alike) before it inserts, so ids
    within a tier follow the order of commits and an entry's place, counted in its transaction,
    is its place when it was committed. Reads use further connections of the pool.

    Every committed change is announced by triggers in the database (LISTEN/NOTIFY); a listening
    thread tells the listener, so each server's answers follow entries made through the others.
*/
class PostgresHighscoreStore final : public HighscoreStore
{
public:
    /** Connects and creates the schema when missing; throws highscore::StoreError when that fails. */
    explicit PostgresHighscoreStore (const std::string& url);

    /** Waits for the entries already handed to add(), then closes the connections. */
    ~PostgresHighscoreStore() override;

    PostgresHighscoreStore (const PostgresHighscoreStore&) = delete;
    PostgresHighscoreStore& operator= (const PostgresHighscoreStore&) = delete;

    std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit) override;
    std::vector<std::int64_t> tiers() override;
    Added add (const highscore::Submission& entry) override;
    bool remove (std::int64_t id) override;
    std::vector<Entrant> contestEntrants (std::int64_t tier) override;
    void lookForChangesElsewhere() override;

    /** Starts the writers and the listening thread; add() starts the writers on first use. */
    void startWriting();

private:
    struct Pending;

    void startWriters();
    void writeBatches();
    void commit (const std::vector<Pending*>& batch);
    std::vector<Added> insert (PgConnection& connection, const std::vector<Pending*>& batch) const;
    void listen();
    void listenOn (PgConnection& connection);
    void announce (const std::string& payload);

    const std::string url;
    PgConnectionPool pool;

    // Entries waiting for a writer.
    std::mutex queueLock;
    std::condition_variable queued;
    std::vector<Pending*> queue;
    bool closing = false;

    std::once_flag writersStarted;
    std::vector<std::thread> writers;
    std::once_flag listenerStarted;
    std::atomic<bool> stopListening { false };
    std::thread listener;
};
