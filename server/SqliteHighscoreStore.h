#pragma once

#include "FileWriteWatch.h"
#include "HighscoreStore.h"
#include "PendingEntries.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

/**
    The highscore lists in one SQLite database, the embedded default.

    Entries are written by one writer thread on its own connection: whatever entries wait when it
    is free are committed in one transaction, with one sync of the log (WAL, synchronous=FULL), and
    each add() returns only once its transaction is durable. Reads use a pool of further
    connections, which WAL lets read while the writer writes, so no read waits for a sync.

    Changes made by other processes (the maker's commands) are noticed through a counter that
    triggers in the database keep and that only this store's writer takes its own inserts off.
*/
class SqliteHighscoreStore final : public HighscoreStore
{
public:
    /** Opens (and creates when missing) the database; throws highscore::StoreError when that fails. */
    explicit SqliteHighscoreStore (const std::string& path);

    /** Waits for the entries already handed to add(), then closes the database. */
    ~SqliteHighscoreStore() override;

    SqliteHighscoreStore (const SqliteHighscoreStore&) = delete;
    SqliteHighscoreStore& operator= (const SqliteHighscoreStore&) = delete;

    std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit) override;
    std::vector<std::int64_t> tiers() override;
    void add (highscore::Submission entry, Completion done) override;
    bool remove (std::int64_t id) override;
    std::vector<Entrant> contestEntrants (std::int64_t tier) override;
    void lookForChangesElsewhere() override;
    bool changesMayBePending() override;
    void stopWaiting() override;

    /**
        Reads the places of all entries and starts the writer. add() does this on first use; a
        server calls it before it listens, so that the first entry does not wait for it.
    */
    void startWriting();

    /**
        Copies the database into `file` with SQLite's online backup: a consistent copy that holds
        every committed entry, also those still in the write-ahead log, while the server runs.
        The copy is written beside the file and renamed into place once whole. Returns its entries.
    */
    std::int64_t backupTo (const std::string& file);

private:
    struct Reader;
    struct Writer;

    template <typename Action>
    auto withReader (Action&& action);
    void writeBatches();
    void commit (const std::vector<PendingEntries::Pending>& batch);
    void ownCommitSeen (Writer& writer);

    const std::string path;
    // Set once nobody waits for the store any more: a lock held by another program is not waited for.
    std::atomic<bool> stoppedWaiting { false };

    // Readers not in use; a reader is made when none is free, so there are as many as ever read at once.
    std::mutex readersLock;
    std::vector<std::unique_ptr<Reader>> idleReaders;
    // Every commit writes the log, so the database is only asked whether others changed it after
    // the log was written; one look at a time. The watch is read under a lock of its own, which no
    // database work ever holds, so that an event loop may ask whether a look is due.
    std::mutex lookLock;
    std::mutex watchLock;
    std::unique_ptr<FileWriteWatch> logWatch;
    std::atomic<bool> lookPending { true };
    // The count of changes by others when the store last looked; it only grows.
    std::int64_t knownChangesByOthers = 0;

    // Entries waiting for a writer.
    PendingEntries waitingEntries;

    std::once_flag writerStarted;
    std::unique_ptr<Writer> writer;
    std::thread writerThread;
};
