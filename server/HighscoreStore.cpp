#include "HighscoreStore.h"

#include <sqlite3.h>

namespace
{
// AUTOINCREMENT: the page marks its own row by id, so an id must never be handed out twice,
// not even after the maker deleted the newest entry.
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
    )sql";

// A place counts every entry of the tier with fewer throws, or as many throws and entered earlier.
constexpr const char* countBeforeSql = "SELECT COUNT(*) FROM entries WHERE tier = ?1 "
                                       "AND (throws < ?2 OR (throws = ?2 AND id < ?3))";

void execute (sqlite3* db, const char* sql)
{
    highscore::checkSqlite (db, sqlite3_exec (db, sql, nullptr, nullptr, nullptr));
}

HighscoreStore::ListedEntry readListed (const SqliteStatement& row, std::int64_t rank)
{
    return { row.columnInt (0), rank, row.columnText (1), row.columnText (2), row.columnInt (3) };
}
} // namespace

sqlite3* HighscoreStore::open (const std::string& path)
{
    sqlite3* handle = nullptr;
    const auto result = sqlite3_open_v2 (path.c_str(), &handle,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);

    if (result != SQLITE_OK)
    {
        const std::string message = handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (result);
        sqlite3_close (handle);
        throw highscore::SqliteError (result, path + ": " + message);
    }

    // The admin command may write while the server runs; wait for it rather than fail.
    sqlite3_busy_timeout (handle, 5000);

    try
    {
        // FULL: in WAL mode every commit syncs the log, so an acknowledged entry survives a crash
        // of the process and a power cut alike.
        execute (handle, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
        execute (handle, schema);
    }
    catch (...)
    {
        sqlite3_close (handle);
        throw;
    }

    return handle;
}

HighscoreStore::HighscoreStore (const std::string& path)
    : db (open (path), &sqlite3_close)
    , selectTop (db.get(), "SELECT id, firstname, lastname, throws FROM entries WHERE tier = ?1 "
                           "ORDER BY throws, id LIMIT ?2")
    , selectTiers (db.get(), "SELECT DISTINCT tier FROM entries ORDER BY tier")
    , begin (db.get(), "BEGIN IMMEDIATE")
    , commit (db.get(), "COMMIT")
    , rollback (db.get(), "ROLLBACK")
    , insert (db.get(), "INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
    , countBefore (db.get(), countBeforeSql)
    , selectOne (db.get(), "SELECT id, firstname, lastname, throws, tier FROM entries WHERE id = ?1")
    , deleteOne (db.get(), "DELETE FROM entries WHERE id = ?1")
    , selectEntrants (db.get(),
                      "SELECT id, firstname, lastname, throws, address, credits, created_at, place FROM "
                      "(SELECT *, ROW_NUMBER() OVER (ORDER BY throws, id) AS place FROM entries WHERE tier = ?1) "
                      "WHERE contest = 1 ORDER BY place")
    , dataVersion (db.get(), "PRAGMA data_version")
{
    changedElsewhere();
}

HighscoreStore::~HighscoreStore() = default;

std::vector<HighscoreStore::ListedEntry> HighscoreStore::topEntries (std::int64_t tier, std::int64_t limit)
{
    std::vector<ListedEntry> entries;
    selectTop.bind (1, tier).bind (2, limit);

    while (selectTop.step())
        entries.push_back (readListed (selectTop, static_cast<std::int64_t> (entries.size()) + 1));

    selectTop.reset();
    return entries;
}

std::vector<std::int64_t> HighscoreStore::tiers()
{
    std::vector<std::int64_t> result;

    while (selectTiers.step())
        result.push_back (selectTiers.columnInt (0));

    selectTiers.reset();
    return result;
}

HighscoreStore::Added HighscoreStore::add (const highscore::Submission& entry)
{
    begin.run();

    try
    {
        insert.bind (1, entry.tier)
            .bind (2, entry.throws)
            .bind (3, entry.credits)
            .bind (4, entry.firstname)
            .bind (5, entry.lastname)
            .bind (6, entry.address)
            .bind (7, std::int64_t { entry.contest ? 1 : 0 });
        insert.run();

        const auto id = static_cast<std::int64_t> (sqlite3_last_insert_rowid (db.get()));
        const auto rank = rankOf (entry.tier, entry.throws, id);

        commit.run();
        return { id, rank };
    }
    catch (...)
    {
        if (!sqlite3_get_autocommit (db.get()))
            rollback.run();

        throw;
    }
}

std::optional<HighscoreStore::ListedEntry> HighscoreStore::listedEntry (std::int64_t id)
{
    selectOne.bind (1, id);

    if (!selectOne.step())
    {
        selectOne.reset();
        return std::nullopt;
    }

    auto entry = readListed (selectOne, 0);
    const auto tier = selectOne.columnInt (4);
    selectOne.reset();

    entry.rank = rankOf (tier, entry.throws, id);
    return entry;
}

std::int64_t HighscoreStore::rankOf (std::int64_t tier, std::int64_t throws, std::int64_t id)
{
    countBefore.bind (1, tier).bind (2, throws).bind (3, id);
    countBefore.step();
    const auto before = countBefore.columnInt (0);
    countBefore.reset();
    return before + 1;
}

bool HighscoreStore::remove (std::int64_t id)
{
    deleteOne.bind (1, id);
    deleteOne.run();
    return sqlite3_changes (db.get()) > 0;
}

std::vector<HighscoreStore::Entrant> HighscoreStore::contestEntrants (std::int64_t tier)
{
    std::vector<Entrant> result;
    selectEntrants.bind (1, tier);

    while (selectEntrants.step())
    {
        const auto& row = selectEntrants;
        result.push_back (
            { readListed (row, row.columnInt (7)), row.columnText (4), row.columnInt (5), row.columnText (6) });
    }

    selectEntrants.reset();
    return result;
}

bool HighscoreStore::changedElsewhere()
{
    dataVersion.step();
    const auto version = dataVersion.columnInt (0);
    dataVersion.reset();

    const bool changed = version != lastDataVersion;
    lastDataVersion = version;
    return changed;
}
