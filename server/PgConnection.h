#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

/**
    One connection to a PostgreSQL database, with the statements it has prepared. Values go to
    the database only as parameters, never spliced into statement text. Every failure is thrown as
    highscore::StoreError with the database's own message.
*/
class PgConnection
{
public:
    using Result = std::unique_ptr<PGresult, void (*) (PGresult*)>;

    /** A statement prepared on first use under its name; both must live as long as the program. */
    struct Statement
    {
        const char* name;
        const char* sql;
    };

    /** Connects; throws highscore::StoreError when the database cannot be reached. */
    explicit PgConnection (const std::string& url);

    /** Runs one or more statements without parameters. */
    Result execute (const char* sql);

    /** Runs a prepared statement; the parameters are sent as text. */
    Result run (const Statement& statement, const std::vector<std::string>& parameters = {});

    /** Sends rows to a running COPY ... FROM STDIN; finishCopy() ends it. */
    void copyData (std::string_view rows);
    void finishCopy();

    /** False once the connection was lost; such a connection is not used again. */
    bool isUsable() const;

    /** True while a transaction is open (or failed and not yet ended). */
    bool inTransaction() const;

    /** The socket to wait on for notifications, and the notifications that have arrived. */
    int socket() const;
    std::vector<std::string> takeNotifications();

    static std::int64_t integer (const PGresult* result, int row, int column);
    static std::string text (const PGresult* result, int row, int column);

private:
    Result checked (PGresult* result) const;
    [[noreturn]] void fail() const;

    std::unique_ptr<PGconn, void (*) (PGconn*)> connection;
    std::set<std::string> prepared;
};
