/*
 * Moves the entries of an SQLite file into PostgreSQL by streaming them through COPY. The source
 * is opened read-only and read inside one transaction, so the count, the highest id and the rows
 * belong together. On the target, one transaction spans the table lock, the check for emptiness,
 * the copy and the id sequence, and nothing becomes visible before its COMMIT. SQLite errors
 * raised during the copy are rethrown as StoreError with the file's path.
 */
#include "HighscoreMigration.h"

#include "PgConnection.h"
#include "PostgresHighscoreStore.h"
#include "SqliteStatement.h"
#include "StoreError.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sqlite3.h>

namespace
{
using Connection = std::unique_ptr<sqlite3, int (*) (sqlite3*)>;

// Rows are sent in pieces of this many, and progress is told after each.
constexpr std::int64_t rowsPerPiece = 20000;

Connection openReadOnly (const std::string& path)
{
    if (!std::filesystem::is_regular_file (path))
        throw highscore::StoreError (path + ": die Datei gibt es nicht");

    sqlite3* handle = nullptr;
    const auto result = sqlite3_open_v2 (path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is checked, because SQLite usually hands out a handle even when
    // opening fails, and that one must be closed too.
    Connection db (handle, &sqlite3_close);

    if (result != SQLITE_OK)
        throw highscore::StoreError (path + ": " +
                                     (handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (result)));

    // Waits up to five seconds for a lock held by another process before a read fails as busy.
    sqlite3_busy_timeout (handle, 5000);
    return db;
}

// COPY's text format: a backslash starts an escape, tab and newline end fields and rows.
void appendField (std::string& row, std::string_view value)
{
    // Unescaped, a tab in a name would shift the following columns and a newline would split the
    // row. The backslash is escaped as well, or a name containing \t as two characters would
    // arrive as a tab.
    for (const auto c : value)
    {
        switch (c)
        {
            case '\\':
                row += "\\\\";
                break;
            case '\t':
                row += "\\t";
                break;
            case '\n':
                row += "\\n";
                break;
            case '\r':
                row += "\\r";
                break;
            default:
                row += c;
        }
    }
}

// Expects a query that yields a row whatever the table holds, since the result of step() is not
// looked at; count(*) and COALESCE guarantee that here.
std::int64_t singleInt (sqlite3* db, const char* sql)
{
    SqliteStatement statement (db, sql);
    statement.step();
    return statement.columnInt (0);
}

std::int64_t copyRows (sqlite3* source, PgConnection& target, std::int64_t total,
                       const std::function<void (std::int64_t, std::int64_t)>& progress)
{
    // The column order must match the COPY list below, and the loop's column numbers depend on it.
    SqliteStatement rows (source, "SELECT id, tier, throws, credits, firstname, lastname, address, contest, "
                                  "created_at FROM entries ORDER BY id");
    target.execute ("COPY entries (id, tier, throws, credits, firstname, lastname, address, contest, created_at) "
                    "FROM STDIN");
    std::string piece;
    std::int64_t copied = 0;

    while (rows.step())
    {
        for (int column = 0; column < 9; ++column)
        {
            if (column > 0)
                piece += '\t';

            // Column 7 is contest: SQLite's integer becomes the boolean literal t or f.
            if (column == 7)
                piece += rows.columnInt (column) != 0 ? "t" : "f";
            else
                appendField (piece, rows.columnText (column));
        }

        piece += '\n';

        // With 45000 rows, pieces go out at 20000 and 40000, each followed by a progress call; the
        // last 5000 are sent after the loop without one.
        if (++copied % rowsPerPiece == 0)
        {
            target.copyData (piece);
            piece.clear();
            progress (copied, total);
        }
    }

    target.copyData (piece);
    target.finishCopy();
    return copied;
}
} // namespace

namespace highscore
{
std::int64_t migrateToPostgres (const std::string& sqlitePath, const std::string& url,
                                const std::function<void (std::int64_t copied, std::int64_t total)>& progress)
{
    const auto source = openReadOnly (sqlitePath);

    try
    {
        // One read transaction: a server still writing to the file cannot tear the copy.
        SqliteStatement (source.get(), "BEGIN").run();
        const auto total = singleInt (source.get(), "SELECT count(*) FROM entries");
        // sqlite_sequence remembers the highest id ever assigned, even if its row was deleted.
        // With 90 as the highest remaining id and 100 in the sequence, lastId is 100 and
        // PostgreSQL continues at 101.
        const auto lastId = std::max (singleInt (source.get(), "SELECT COALESCE(MAX(id), 0) FROM entries"),
                                      singleInt (source.get(), "SELECT COALESCE((SELECT seq FROM sqlite_sequence "
                                                               "WHERE name = 'entries'), 0)"));

        // Creates the schema, triggers included, so that running servers hear of the copy.
        // No limit: a copy of millions of entries may take minutes.
        const PgConnection::Limits unbounded { std::chrono::milliseconds (0) };
        const PostgresHighscoreStore schemaMade (url, unbounded);
        PgConnection target (url, unbounded);
        target.execute ("BEGIN");
        // Blocks other writers but not plain readers until the transaction ends, so the table
        // found empty below stays empty until the copy fills it.
        target.execute ("LOCK TABLE entries IN EXCLUSIVE MODE");

        if (PQntuples (target.execute ("SELECT 1 FROM entries LIMIT 1").get()) > 0)
            throw StoreError ("die Zieldatenbank enthält schon Einträge; übernommen wird nur in eine leere");

        const auto copied = copyRows (source.get(), target, total, progress);

        // A sequence starting at 1 rejects setval with 0, so it stays untouched if no id was ever
        // assigned. PostgreSQL does not roll setval back, hence its place after the copy has
        // succeeded.
        if (lastId > 0)
        {
            static constexpr PgConnection::Statement continueIds {
                "continue_ids", "SELECT setval(pg_get_serial_sequence('entries', 'id'), $1)"
            };
            target.run (continueIds, { std::to_string (lastId) });
        }

        target.execute ("COMMIT");
        return copied;
    }
    catch (const SqliteError& e)
    {
        throw StoreError (sqlitePath + ": " + e.what());
    }
}
} // namespace highscore
