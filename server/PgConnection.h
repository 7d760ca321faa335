#pragma once

#include <atomic>
#include <chrono>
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

    No call waits longer than the connection's answer limit for the database, whatever the network
    does: a connection that stays silent that long (a dropped NAT entry, a stalled database, a link
    that swallows packets) is ended and reported lost, and another thread may end it at once with
    abort().
*/
class PgConnection
{
public:
    using Result = std::unique_ptr<PGresult, void (*) (PGresult*)>;
    using Clock = std::chrono::steady_clock;

    /** A statement prepared on first use under its name; both must live as long as the program. */
    struct Statement
    {
        const char* name;
        const char* sql;
    };

    /** How long the database may take; the URL's own libpq settings win over those derived from it. */
    struct Limits
    {
        /** The longest a statement waits for a lock (lock_timeout); 0: no limits at all. */
        std::chrono::milliseconds statement { 5000 };

        /** The longest a statement may run in the database (statement_timeout): a little more. */
        std::chrono::milliseconds running() const { return statement + std::chrono::milliseconds (1000); }

        /** The longest the connection may stay silent before it counts as lost: more again. */
        std::chrono::milliseconds answer() const { return statement + std::chrono::milliseconds (3000); }
    };

    /**
        Connects within the limits; throws highscore::StoreError when the database cannot be reached.
        Once `giveUp` (when given) is set, connecting and every call fail at once.
    */
    PgConnection (const std::string& url, Limits limits, const std::atomic<bool>* giveUp = nullptr);

    /** Runs one or more statements without parameters. */
    Result execute (const char* sql);

    /** Runs a prepared statement; the parameters are sent as text. */
    Result run (const Statement& statement, const std::vector<std::string>& parameters = {});

    /** A prepared statement with its parameters, one step of a pipeline. */
    struct Step
    {
        const Statement* statement;
        std::vector<std::string> parameters;
        /** The transaction ends after this step (a sync point), and the next steps run in another. */
        bool endsTransaction = false;
    };

    /**
        Sends the steps at once (libpq's pipeline mode) and reads their results in order: one round
        trip for all. Outside a transaction block the steps up to each step that ends a transaction,
        and those after the last, run as one transaction, committed once all of them succeeded and
        rolled back when one failed; the first failure is thrown, after the connection has read
        everything up to the pipeline's end.
    */
    std::vector<Result> runAll (const std::vector<Step>& steps);

    /** Sends rows to a running COPY ... FROM STDIN; finishCopy() ends it. */
    void copyData (std::string_view rows);
    void finishCopy();

    /** False once the connection was lost or ended; such a connection is not used again. */
    bool isUsable() const;

    /** True while a transaction is open (or failed and not yet ended). */
    bool inTransaction() const;

    /** Ends the connection from any thread: a call waiting on it fails at once. */
    void abort();

    /** The socket to wait on for notifications, and the notifications that have arrived. */
    int socket() const;
    std::vector<std::string> takeNotifications();

    /** When the connection was last handed back idle (for retiring idle connections). */
    Clock::time_point idleSince = Clock::now();

    static std::int64_t integer (const PGresult* result, int row, int column);
    static std::string text (const PGresult* result, int row, int column);

private:
    void connect (const std::string& url);
    Result awaitResult();
    void waitFor (short events, Clock::time_point deadline);
    void sent (int accepted);
    void prepare (const Statement& statement);
    Result nextResult (Clock::time_point deadline);
    Clock::time_point deadlineFromNow() const;
    Result checked (PGresult* result) const;
    [[noreturn]] void fail() const;
    [[noreturn]] void lose (const char* why);

    const Limits limits;
    const std::atomic<bool>* const giveUp;
    std::unique_ptr<PGconn, void (*) (PGconn*)> connection;
    std::set<std::string> prepared;
    // The socket as connected, for abort() from another thread.
    std::atomic<int> socketAtConnect { -1 };
    std::atomic<bool> lost { false };
};
