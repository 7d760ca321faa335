/*
 * Takes one prepared SQLite statement through its cycle of binding values, stepping through rows,
 * reading columns and resetting. Columns may be read only while step() has returned true, and a
 * reset, which run() does itself, must come before values are bound again.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>

namespace highscore
{
SqliteError::SqliteError (int resultCode, const std::string& message)
    : std::runtime_error (message)
    , code (resultCode)
{
}

void checkSqlite (sqlite3* db, int resultCode)
{
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)
        return;

    throw SqliteError (resultCode, db != nullptr ? sqlite3_errmsg (db) : sqlite3_errstr (resultCode));
}
} // namespace highscore

SqliteStatement::SqliteStatement (sqlite3* database, std::string_view sql)
    : db (database)
{
    // The length is passed along, so the SQL view needs no terminating zero. When preparing fails
    // SQLite leaves the statement null, so nothing leaks although the destructor does not run.
    highscore::checkSqlite (db, sqlite3_prepare_v3 (db, sql.data(), static_cast<int> (sql.size()),
                                                    SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize (statement);
}

SqliteStatement& SqliteStatement::bind (int index, std::int64_t value)
{
    highscore::checkSqlite (db, sqlite3_bind_int64 (statement, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind (int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may vanish
    // before step().
    highscore::checkSqlite (
        db, sqlite3_bind_text64 (statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

bool SqliteStatement::step()
{
    const auto result = sqlite3_step (statement);

    if (result == SQLITE_ROW)
        return true;

    if (result == SQLITE_DONE)
        return false;

    // The statement must be usable again after a failure (a busy database, a full disk).
    const std::string message = sqlite3_errmsg (db);
    // Resetting comes after the message is copied, since later SQLite calls may overwrite that
    // text.
    sqlite3_reset (statement);
    throw highscore::SqliteError (result, message);
}

void SqliteStatement::run()
{
    while (step())
    {
    }

    reset();
}

std::int64_t SqliteStatement::columnInt (int column) const
{
    return sqlite3_column_int64 (statement, column);
}

std::string SqliteStatement::columnText (int column) const
{
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // change the byte count. An SQL NULL becomes an empty string.
    const auto* text = sqlite3_column_text (statement, column);
    const auto length = sqlite3_column_bytes (statement, column);
    return text != nullptr ? std::string (reinterpret_cast<const char*> (text), static_cast<std::size_t> (length))
                           : std::string();
}

void SqliteStatement::reset()
{
    sqlite3_reset (statement);
    sqlite3_clear_bindings (statement);
}
