#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace highscore
{
/** A failed SQLite call, carrying SQLite's own result code. */
class SqliteError : public std::runtime_error
{
public:
    SqliteError (int resultCode, const std::string& message);

    const int code;
};

/** Throws SqliteError unless `resultCode` is one of the codes that mean success. */
void checkSqlite (sqlite3* db, int resultCode);
} // namespace highscore

/**
    One prepared statement. Every value from outside reaches SQL only through bind(), so nothing
    a client sends can change what a statement does.
*/
class SqliteStatement
{
public:
    SqliteStatement (sqlite3* db, std::string_view sql);
    ~SqliteStatement();

    SqliteStatement (const SqliteStatement&) = delete;
    SqliteStatement& operator= (const SqliteStatement&) = delete;

    SqliteStatement& bind (int index, std::int64_t value);
    SqliteStatement& bind (int index, std::string_view text);

    /** Advances to the next row: true while there is one, false when the statement is done. */
    bool step();

    /** Runs the statement to its end and makes it ready for the next use. */
    void run();

    std::int64_t columnInt (int column) const;
    std::string columnText (int column) const;

    /** Makes the statement ready for the next use and forgets its bindings. */
    void reset();

private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};
