#include "SqliteHighscoreStore.h"

#include "SqliteStatement.h"
#include "TierRanks.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <sqlite3.h>
#include <thread>

namespace
{
// AUTOINCREMENT: the page marks its own row by id, so an id must never be handed out twice,
// not even after the maker deleted the newest entry.
//
// changes_by_others counts every change to the entries; the server's writer takes its own inserts
// off again in the same transaction, so the count moves only when another program changed them.
constexpr const char* schema = R"sql(
        CREATE TABLE IF NOT EXISTS entries (
            id         INTEGER PRIMARY KEY AUTOINCREMENT,
            tier       INTEGER NOT NULL,
            throws     INTEGER NOT NULL,
            credits    INTEGER NOT NULL,
            firstname  TEXT    NOT NULL,
            lastname   TEXT    NOT NULL,
            address    TEXT    NOT NULL DEFAULT '',
            contest    INTEGER NOT NULL DEFAULT 0,
            created_at TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
        );
        CREATE INDEX IF NOT EXISTS entries_by_rank ON entries (tier, throws, id);
        CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
        INSERT OR IGNORE INTO counters VALUES ('changes_by_others', 0);
        CREATE TRIGGER IF NOT EXISTS count_inserts AFTER INSERT ON entries BEGIN
            UPDATE counters SET value = value + 1 WHERE name = 'changes_by_others'; END;
        CREATE TRIGGER IF NOT EXISTS count_updates AFTER UPDATE ON entries BEGIN
            UPDATE counters SET value = value + 1 WHERE name = 'changes_by_others'; END;
        CREATE TRIGGER IF NOT EXISTS count_deletes AFTER DELETE ON entries BEGIN
            UPDATE counters SET value = value + 1 WHERE name = 'changes_by_others'; END;
    )sql";

// The tiers in use without reading every entry: each step seeks the next tier in the index.
constexpr const char* selectTiersSql = R"sql(
        WITH RECURSIVE used (tier) AS (
            SELECT MIN(tier) FROM entries
            UNION ALL
            SELECT (SELECT MIN(tier) FROM entries WHERE tier > used.tier) FROM used WHERE used.tier IS NOT NULL)
        SELECT tier FROM used WHERE tier IS NOT NULL
    )sql";

// An entry sent again within this time is recognised (Writer::sentAgain).
constexpr auto resubmitWindow = std::chrono::minutes (2);

// More entries than this wait for the next transaction, so that one sync never grows without bound.
constexpr std::size_t maxBatch = 1000;

using Connection = std::unique_ptr<sqlite3, int (*) (sqlite3*)>;

void execute (sqlite3* db, const char* sql)
{
    highscore::checkSqlite (db, sqlite3_exec (db, sql, nullptr, nullptr, nullptr));
}

// The maker's commands may write while the server runs: a lock they hold is waited for, up to
// 5 s, in short steps, and not at all once the store was told to stop waiting.
int waitWhileBusy (void* stopWaiting, int attempt)
{
    if (static_cast<const std::atomic<bool>*> (stopWaiting)->load() || attempt >= 500)
        return 0;

    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return 1;
}

Connection connect (const std::string& path, std::atomic<bool>& stopWaiting)
{
    sqlite3* handle = nullptr;
    const auto result = sqlite3_open_v2 (path.c_str(), &handle,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db (handle, &sqlite3_close);

    if (result != SQLITE_OK)
        throw highscore::StoreError (path + ": " +
                                     (handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (result)));

    sqlite3_busy_handler (handle, &waitWhileBusy, &stopWaiting);

    try
    {
        // FULL: in WAL mode every commit syncs the log, so an acknowledged entry survives a crash
        // of the process and a power cut alike.
        execute (handle, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
    }
    catch (const highscore::SqliteError& e)
    {
        throw highscore::StoreError (path + ": " + e.what());
    }

    return db;
}

HighscoreStore::ListedEntry readListed (const SqliteStatement& row, std::int64_t rank)
{
    return { row.columnInt (0), rank, row.columnText (1), row.columnText (2), row.columnInt (3) };
}

// Callers see the store's own error type; SQLite's message goes with it for the log.
template <typename Action>
auto translatingErrors (Action&& action)
{
    try
    {
        return action();
    }
    catch (const highscore::SqliteError& e)
    {
        throw highscore::StoreError (e.what());
    }
}

std::int64_t stepForInt (SqliteStatement& statement)
{
    statement.step();
    const auto value = statement.columnInt (0);
    statement.reset();
    return value;
}
} // namespace

/** A connection for reading (and for the maker's deletions), with its statements. */
struct SqliteHighscoreStore::Reader
{
    Reader (const std::string& path, std::atomic<bool>& stopWaiting)
        : db (connect (path, stopWaiting))
        , selectTop (db.get(), "SELECT id, firstname, lastname, throws FROM entries WHERE tier = ?1 "
                               "ORDER BY throws, id LIMIT ?2")
        , selectTiers (db.get(), selectTiersSql)
        , selectEntrants (db.get(), "SELECT id, firstname, lastname, throws, address, credits, created_at, place FROM "
                                    "(SELECT *, ROW_NUMBER() OVER (ORDER BY throws, id) AS place FROM entries "
                                    "WHERE tier = ?1) WHERE contest = 1 ORDER BY place")
        , deleteOne (db.get(), "DELETE FROM entries WHERE id = ?1")
        , dataVersion (db.get(), "PRAGMA data_version")
        , changesByOthers (db.get(), "SELECT value FROM counters WHERE name = 'changes_by_others'")
    {
    }

    /** True when any other connection committed since the last call (and on the first). */
    bool somethingCommitted()
    {
        const auto version = stepForInt (dataVersion);
        const bool changed = version != lastDataVersion;
        lastDataVersion = version;
        return changed;
    }

    // The connection first: every statement belongs to it and must go before it.
    Connection db;
    SqliteStatement selectTop;
    SqliteStatement selectTiers;
    SqliteStatement selectEntrants;
    SqliteStatement deleteOne;
    SqliteStatement dataVersion;
    SqliteStatement changesByOthers;
    std::int64_t lastDataVersion = -1;
};

/** The one connection that adds entries, and the places of all entries; used by the writer thread only. */
struct SqliteHighscoreStore::Writer
{
    Writer (const std::string& path, std::atomic<bool>& stopWaiting)
        : db (connect (path, stopWaiting))
        , begin (db.get(), "BEGIN IMMEDIATE")
        , commit (db.get(), "COMMIT")
        , insert (db.get(), "INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        , findSentAgain (db.get(),
                         "SELECT id FROM entries WHERE tier = ?1 AND throws = ?2 AND id > ?8 AND credits = ?3 "
                         "AND firstname = ?4 AND lastname = ?5 AND address = ?6 AND contest = ?7 AND "
                         "created_at > strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-120 seconds') "
                         "ORDER BY id DESC LIMIT 1")
        , takeOwnOff (db.get(), "UPDATE counters SET value = value - ?1 WHERE name = 'changes_by_others'")
        // Backwards from the newest id: only the entries of the last minutes are passed.
        , selectOldId (db.get(), "SELECT COALESCE((SELECT id FROM entries WHERE created_at <= "
                                 "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-180 seconds') ORDER BY id DESC LIMIT 1), 0)")
        , selectPlaces (db.get(), "SELECT tier, throws, id FROM entries")
        , dataVersion (db.get(), "PRAGMA data_version")
    {
    }

    /** Reads the places afresh when another connection committed since the last look. */
    bool readPlacesIfChangedElsewhere()
    {
        const auto version = stepForInt (dataVersion);

        if (version == lastDataVersion)
            return false;

        lastDataVersion = version;
        ranks.clear();

        while (selectPlaces.step())
            ranks.add (selectPlaces.columnInt (0), selectPlaces.columnInt (1), selectPlaces.columnInt (2));

        selectPlaces.reset();
        return true;
    }

    /** True when another connection committed since the places were last read. */
    bool changedElsewhere() { return stepForInt (dataVersion) != lastDataVersion; }

    /**
        The id of the same entry stored within the last two minutes, or 0: one sent again after
        its answer was lost or came too late (a stop, a stalled disk) is answered with the stored
        one, never stored twice. Only ids above one newest two minutes ago are looked at.
    */
    std::int64_t sentAgain (const highscore::Submission& e)
    {
        const auto before = std::chrono::steady_clock::now() - resubmitWindow;
        std::int64_t floor = startFloor;

        while (!idHistory.empty() && idHistory.front().first <= before)
        {
            floor = std::max (floor, idHistory.front().second);
            idHistory.pop_front();
        }

        if (floor > startFloor)
            idHistory.emplace_front (before, floor);

        findSentAgain.bind (1, e.tier)
            .bind (2, e.throws)
            .bind (3, e.credits)
            .bind (4, e.firstname)
            .bind (5, e.lastname)
            .bind (6, e.address)
            .bind (7, std::int64_t { e.contest ? 1 : 0 })
            .bind (8, floor);
        const auto id = findSentAgain.step() ? findSentAgain.columnInt (0) : 0;
        findSentAgain.reset();
        return id;
    }

    void noteNewestId()
    {
        const auto now = std::chrono::steady_clock::now();

        if (idHistory.empty() || now - idHistory.back().first >= std::chrono::seconds (1))
            idHistory.emplace_back (now, static_cast<std::int64_t> (sqlite3_last_insert_rowid (db.get())));
    }

    Connection db;
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement insert;
    SqliteStatement findSentAgain;
    SqliteStatement takeOwnOff;
    SqliteStatement selectOldId;
    SqliteStatement selectPlaces;
    SqliteStatement dataVersion;
    std::int64_t lastDataVersion = -1;
    TierRanks ranks;
    // The newest id now and then, oldest first; below them, one older than the resubmit window and
    // a minute more when the writer started (a transaction of seconds cannot turn ids round by a minute).
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> idHistory;
    std::int64_t startFloor = 0;
};

SqliteHighscoreStore::SqliteHighscoreStore (const std::string& databasePath)
    : path (databasePath)
    , waitingEntries (maxBatch)
{
    translatingErrors (
        [this]
        {
            // The readers' statements name the tables, so the schema comes first.
            execute (connect (path, stoppedWaiting).get(), schema);

            auto first = std::make_unique<Reader> (path, stoppedWaiting);
            first->somethingCommitted();
            knownChangesByOthers = stepForInt (first->changesByOthers);
            idleReaders.push_back (std::move (first));

            // The log exists while any connection is open, and the pool keeps one open.
            logWatch = std::make_unique<FileWriteWatch> (path + "-wal");
        });
}

SqliteHighscoreStore::~SqliteHighscoreStore()
{
    waitingEntries.close();

    if (writerThread.joinable())
        writerThread.join();
}

template <typename Action>
auto SqliteHighscoreStore::withReader (Action&& action)
{
    std::unique_ptr<Reader> reader;

    {
        const std::scoped_lock guard (readersLock);

        if (!idleReaders.empty())
        {
            reader = std::move (idleReaders.back());
            idleReaders.pop_back();
        }
    }

    if (reader == nullptr)
        reader = translatingErrors ([this] { return std::make_unique<Reader> (path, stoppedWaiting); });

    // A failed statement resets itself, so the reader goes back to the pool either way.
    struct GiveBack
    {
        SqliteHighscoreStore& store;
        std::unique_ptr<Reader>& reader;

        ~GiveBack()
        {
            const std::scoped_lock guard (store.readersLock);
            store.idleReaders.push_back (std::move (reader));
        }
    } giveBack { *this, reader };

    return translatingErrors ([&] { return action (*reader); });
}

std::vector<HighscoreStore::ListedEntry> SqliteHighscoreStore::topEntries (std::int64_t tier, std::int64_t limit)
{
    return withReader (
        [&] (Reader& r)
        {
            std::vector<ListedEntry> entries;
            r.selectTop.bind (1, tier).bind (2, limit);

            while (r.selectTop.step())
                entries.push_back (readListed (r.selectTop, static_cast<std::int64_t> (entries.size()) + 1));

            r.selectTop.reset();
            return entries;
        });
}

std::vector<std::int64_t> SqliteHighscoreStore::tiers()
{
    return withReader (
        [&] (Reader& r)
        {
            std::vector<std::int64_t> result;

            while (r.selectTiers.step())
                result.push_back (r.selectTiers.columnInt (0));

            r.selectTiers.reset();
            return result;
        });
}

bool SqliteHighscoreStore::remove (std::int64_t id)
{
    return withReader (
        [&] (Reader& r)
        {
            r.deleteOne.bind (1, id);
            r.deleteOne.run();
            return sqlite3_changes (r.db.get()) > 0;
        });
}

std::vector<HighscoreStore::Entrant> SqliteHighscoreStore::contestEntrants (std::int64_t tier)
{
    return withReader (
        [&] (Reader& r)
        {
            auto& row = r.selectEntrants;
            std::vector<Entrant> result;
            row.bind (1, tier);

            while (row.step())
                result.push_back (
                    { readListed (row, row.columnInt (7)), row.columnText (4), row.columnInt (5), row.columnText (6) });

            row.reset();
            return result;
        });
}

void SqliteHighscoreStore::stopWaiting()
{
    stoppedWaiting = true;
}

bool SqliteHighscoreStore::changesMayBePending()
{
    const std::scoped_lock guard (watchLock);

    if (logWatch->writtenSinceLastLook())
        lookPending = true;

    return lookPending;
}

void SqliteHighscoreStore::lookForChangesElsewhere()
{
    const std::scoped_lock guard (lookLock);

    {
        // Taken off before the look: a write that comes during it is seen by the next one.
        const std::scoped_lock watching (watchLock);
        logWatch->writtenSinceLastLook();
        lookPending = false;
    }

    std::int64_t counted = -1;

    try
    {
        // The data version moves with every commit of another connection, the writer's included;
        // only then is the count read.
        counted = withReader (
            [] (Reader& r) { return r.somethingCommitted() ? stepForInt (r.changesByOthers) : std::int64_t { -1 }; });
    }
    catch (const std::exception&)
    {
        lookPending = true;
        throw;
    }

    if (counted > knownChangesByOthers)
    {
        knownChangesByOthers = counted;
        tellChangedElsewhere();
    }
}

void SqliteHighscoreStore::ownCommitSeen (Writer& w)
{
    {
        const std::scoped_lock watching (watchLock);
        logWatch->writtenSinceLastLook();
    }

    // Its own commit wrote the log; another program's commit may have come just after it and been
    // taken off with it, and then it shows in the writer's data version.
    if (w.changedElsewhere())
        lookPending = true;
}

void SqliteHighscoreStore::startWriting()
{
    std::call_once (writerStarted,
                    [this]
                    {
                        auto made = std::make_unique<Writer> (path, stoppedWaiting);
                        translatingErrors (
                            [&]
                            {
                                made->startFloor = stepForInt (made->selectOldId);
                                return made->readPlacesIfChangedElsewhere();
                            });
                        writer = std::move (made);
                        writerThread = std::thread ([this] { writeBatches(); });
                    });
}

void SqliteHighscoreStore::add (highscore::Submission entry, Completion done)
{
    startWriting();
    waitingEntries.submit (std::move (entry), std::move (done));
}

void SqliteHighscoreStore::writeBatches()
{
    for (auto batch = waitingEntries.nextBatch(); !batch.empty(); batch = waitingEntries.nextBatch())
        commit (batch);
}

void SqliteHighscoreStore::commit (const std::vector<PendingEntries::Pending>& batch)
{
    auto& w = *writer;
    std::vector<Committed> committed;
    std::vector<Added> added;

    try
    {
        w.begin.run();

        // Another program deleted or added entries: the places are read again inside this
        // transaction, so they match what it writes.
        if (w.readPlacesIfChangedElsewhere())
            tellChangedElsewhere();

        std::int64_t inserted = 0;

        for (const auto& pending : batch)
        {
            const auto& e = pending.entry;

            if (const auto stored = w.sentAgain (e); stored != 0)
            {
                added.push_back ({ stored, w.ranks.add (e.tier, e.throws, stored), true });
                continue;
            }

            w.insert.bind (1, e.tier)
                .bind (2, e.throws)
                .bind (3, e.credits)
                .bind (4, e.firstname)
                .bind (5, e.lastname)
                .bind (6, e.address)
                .bind (7, std::int64_t { e.contest ? 1 : 0 });
            w.insert.run();
            ++inserted;

            const auto id = static_cast<std::int64_t> (sqlite3_last_insert_rowid (w.db.get()));
            const auto rank = w.ranks.add (e.tier, e.throws, id);
            added.push_back ({ id, rank });
            committed.push_back ({ e.tier, { id, rank, e.firstname, e.lastname, e.throws } });
        }

        w.takeOwnOff.bind (1, inserted).run();
        w.commit.run();
    }
    catch (const std::exception& e)
    {
        // Nothing of the batch is stored; its entries are refused and may be sent again.
        if (!sqlite3_get_autocommit (w.db.get()))
            sqlite3_exec (w.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);

        for (const auto& c : committed)
            w.ranks.remove (c.tier, c.entry.throws, c.entry.id);

        const Outcome refused { highscore::StoreError (e.what()) };

        for (const auto& pending : batch)
            pending.done (refused);

        return;
    }

    w.noteNewestId();

    try
    {
        ownCommitSeen (w);
    }
    catch (const std::exception&)
    {
        // The batch is durable all the same; the next answer looks for changes by others.
        lookPending = true;
    }

    tellCommitted (committed);

    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].done (Outcome { added[i] });
}

std::int64_t SqliteHighscoreStore::backupTo (const std::string& file)
{
    const auto partial = file + ".part";
    std::remove (partial.c_str());

    const auto entries = withReader (
        [&] (Reader& r)
        {
            sqlite3* handle = nullptr;
            const auto opened =
                sqlite3_open_v2 (partial.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            const Connection target (handle, &sqlite3_close);
            highscore::checkSqlite (target.get(), opened);

            // One step copies every page within one read transaction, so the copy is one moment
            // of the database even while entries are being written.
            auto* copy = sqlite3_backup_init (target.get(), "main", r.db.get(), "main");

            if (copy == nullptr)
                throw highscore::StoreError (partial + ": " + sqlite3_errmsg (target.get()));

            const auto stepped = sqlite3_backup_step (copy, -1);
            sqlite3_backup_finish (copy);

            if (stepped != SQLITE_DONE)
                throw highscore::StoreError (partial + ": " + sqlite3_errstr (stepped));

            // A single file that can be moved and opened anywhere, without a log beside it.
            execute (target.get(), "PRAGMA journal_mode = DELETE");
            SqliteStatement count (target.get(), "SELECT COUNT(*) FROM entries");
            return stepForInt (count);
        });

    if (std::rename (partial.c_str(), file.c_str()) != 0)
        throw highscore::StoreError (file + ": " + std::strerror (errno));

    return entries;
}
