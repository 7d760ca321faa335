#include "SqliteHighscoreStore.h"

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
} // namespace

struct SqliteHighscoreStore::Statements
{
    explicit Statements (sqlite3* db)
        : selectTop (db, "SELECT id, firstname, lastname, throws FROM entries WHERE tier = ?1 "
                         "ORDER BY throws, id LIMIT ?2")
        , selectTiers (db, "SELECT DISTINCT tier FROM entries ORDER BY tier")
        , begin (db, "BEGIN IMMEDIATE")
        , commit (db, "COMMIT")
        , rollback (db, "ROLLBACK")
        , insert (db, "INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        , countBefore (db, countBeforeSql)
        , deleteOne (db, "DELETE FROM entries WHERE id = ?1")
        , selectEntrants (db, "SELECT id, firstname, lastname, throws, address, credits, created_at, place FROM "
                              "(SELECT *, ROW_NUMBER() OVER (ORDER BY throws, id) AS place FROM entries "
                              "WHERE tier = ?1) WHERE contest = 1 ORDER BY place")
        , dataVersion (db, "PRAGMA data_version")
    {
    }

    SqliteStatement selectTop;
    SqliteStatement selectTiers;
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement rollback;
    SqliteStatement insert;
    SqliteStatement countBefore;
    SqliteStatement deleteOne;
    SqliteStatement selectEntrants;
    SqliteStatement dataVersion;
};

sqlite3* SqliteHighscoreStore::open (const std::string& path)
{
    sqlite3* handle = nullptr;
    const auto result = sqlite3_open_v2 (path.c_str(), &handle,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);

    if (result != SQLITE_OK)
    {
        const std::string message = handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (result);
        sqlite3_close (handle);
        throw highscore::StoreError (path + ": " + message);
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
    catch (const highscore::SqliteError& e)
    {
        sqlite3_close (handle);
        throw highscore::StoreError (path + ": " + e.what());
    }

    return handle;
}

SqliteHighscoreStore::SqliteHighscoreStore (const std::string& path)
    : db (open (path), &sqlite3_close)
    , statements (translatingErrors ([this] { return std::make_unique<Statements> (db.get()); }))
{
    translatingErrors ([this] { return dataVersionChanged(); });
}

SqliteHighscoreStore::~SqliteHighscoreStore()
{
    statements.reset();
}

std::vector<HighscoreStore::ListedEntry> SqliteHighscoreStore::topEntries (std::int64_t tier, std::int64_t limit)
{
    const std::scoped_lock guard (lock);

    return translatingErrors (
        [&]
        {
            auto& select = statements->selectTop;
            std::vector<ListedEntry> entries;
            select.bind (1, tier).bind (2, limit);

            while (select.step())
                entries.push_back (readListed (select, static_cast<std::int64_t> (entries.size()) + 1));

            select.reset();
            return entries;
        });
}

std::vector<std::int64_t> SqliteHighscoreStore::tiers()
{
    const std::scoped_lock guard (lock);

    return translatingErrors (
        [&]
        {
            auto& select = statements->selectTiers;
            std::vector<std::int64_t> result;

            while (select.step())
                result.push_back (select.columnInt (0));

            select.reset();
            return result;
        });
}

HighscoreStore::Added SqliteHighscoreStore::add (const highscore::Submission& entry)
{
    const std::scoped_lock guard (lock);
    const auto added = translatingErrors ([&] { return insert (entry); });
    tellCommitted ({ { entry.tier, { added.id, added.rank, entry.firstname, entry.lastname, entry.throws } } });
    return added;
}

HighscoreStore::Added SqliteHighscoreStore::insert (const highscore::Submission& entry)
{
    auto& s = *statements;
    s.begin.run();

    try
    {
        s.insert.bind (1, entry.tier)
            .bind (2, entry.throws)
            .bind (3, entry.credits)
            .bind (4, entry.firstname)
            .bind (5, entry.lastname)
            .bind (6, entry.address)
            .bind (7, std::int64_t { entry.contest ? 1 : 0 });
        s.insert.run();

        const auto id = static_cast<std::int64_t> (sqlite3_last_insert_rowid (db.get()));
        const auto rank = rankOf (entry.tier, entry.throws, id);

        s.commit.run();
        return { id, rank };
    }
    catch (...)
    {
        if (!sqlite3_get_autocommit (db.get()))
            s.rollback.run();

        throw;
    }
}

std::int64_t SqliteHighscoreStore::rankOf (std::int64_t tier, std::int64_t throws, std::int64_t id)
{
    auto& count = statements->countBefore;
    count.bind (1, tier).bind (2, throws).bind (3, id);
    count.step();
    const auto before = count.columnInt (0);
    count.reset();
    return before + 1;
}

bool SqliteHighscoreStore::remove (std::int64_t id)
{
    const std::scoped_lock guard (lock);

    return translatingErrors (
        [&]
        {
            statements->deleteOne.bind (1, id);
            statements->deleteOne.run();
            return sqlite3_changes (db.get()) > 0;
        });
}

std::vector<HighscoreStore::Entrant> SqliteHighscoreStore::contestEntrants (std::int64_t tier)
{
    const std::scoped_lock guard (lock);

    return translatingErrors (
        [&]
        {
            auto& row = statements->selectEntrants;
            std::vector<Entrant> result;
            row.bind (1, tier);

            while (row.step())
                result.push_back (
                    { readListed (row, row.columnInt (7)), row.columnText (4), row.columnInt (5), row.columnText (6) });

            row.reset();
            return result;
        });
}

void SqliteHighscoreStore::lookForChangesElsewhere()
{
    bool changed = false;

    {
        const std::scoped_lock guard (lock);
        changed = translatingErrors ([this] { return dataVersionChanged(); });
    }

    if (changed)
        tellChangedElsewhere();
}

bool SqliteHighscoreStore::dataVersionChanged()
{
    auto& pragma = statements->dataVersion;
    pragma.step();
    const auto version = pragma.columnInt (0);
    pragma.reset();

    const bool changed = version != lastDataVersion;
    lastDataVersion = version;
    return changed;
}
