/*
 * Drives one libpq connection: commands are sent, flushed by sent(), and their results collected
 * by awaitResult() or, for a pipeline, by nextResult(). Waits for the socket go through waitFor(),
 * which keeps the deadline and notices abort() and the give-up flag. Failures leave as StoreError
 * in two ways: fail() passes on libpq's message and leaves the connection as it is, while lose()
 * also marks it lost and shuts its socket down.
 */
#include "PgConnection.h"

#include "StoreError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace
{
std::string withoutTrailingNewlines (std::string message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();

    return message;
}

// libpq's complaint about a malformed URL may quote the part it could not read, password included.
std::string withoutPassword (std::string message, const std::string& url)
{
    std::unique_ptr<PQconninfoOption, void (*) (PQconninfoOption*)> options (PQconninfoParse (url.c_str(), nullptr),
                                                                             &PQconninfoFree);
    std::string password;

    for (auto* o = options.get(); o != nullptr && o->keyword != nullptr; ++o)
        if (std::string_view (o->keyword) == "password" && o->val != nullptr)
            password = o->val;

    // Unparsable: the whole URL may be in the message, so none of it is shown.
    if (options == nullptr)
        return "PostgreSQL: the database URL is malformed";

    for (auto at = password.empty() ? std::string::npos : message.find (password); at != std::string::npos;
         at = message.find (password))
        message.replace (at, password.size(), "***");

    return message;
}
} // namespace

PgConnection::PgConnection (const std::string& url, Limits connectionLimits, const std::atomic<bool>* giveUpWhenSet)
    : limits (connectionLimits)
    , giveUp (giveUpWhenSet)
    , connection (nullptr, &PQfinish)
{
    // The error is thrown anew with the password masked. The connection member already exists by
    // then, so a half-made connection is finished as the exception leaves.
    try
    {
        connect (url);
    }
    catch (const highscore::StoreError& e)
    {
        throw highscore::StoreError (withoutPassword (e.what(), url));
    }
}

void PgConnection::connect (const std::string& url)
{
    // Ours come first: whatever the URL sets itself wins. Keepalives end a connection whose peer
    // vanished while it was idle; tcp_user_timeout one whose sent data is never acknowledged.
    const auto seconds = std::to_string (
        std::max<long long> (1, std::chrono::duration_cast<std::chrono::seconds> (limits.statement).count()));
    const auto userTimeout = std::to_string (limits.answer().count());
    // A transaction whose client went silent (its connection ended here, or lost on the way) must
    // not hold a tier's lock for long in the database either.
    const auto options = "-c statement_timeout=" + std::to_string (limits.running().count()) +
                         " -c lock_timeout=" + std::to_string (limits.statement.count()) +
                         " -c idle_in_transaction_session_timeout=" + userTimeout;
    // A statement limit of 0 means unbounded: no timeouts are sent to the server, and the deadline
    // becomes the far end of the clock.
    const bool bounded = limits.statement.count() > 0;

    // A limit of 5000 ms gives an idle time of "5". 500 ms would be cut to 0, which stands for the
    // system's default, so it is raised to 1.
    std::vector<const char*> keywords { "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count" };
    std::vector<const char*> values { "1", bounded ? seconds.c_str() : "60", "1", "3" };

    if (bounded)
    {
        keywords.insert (keywords.end(), { "tcp_user_timeout", "options" });
        values.insert (values.end(), { userTimeout.c_str(), options.c_str() });
    }

    // The last argument of PQconnectStartParams() makes libpq expand dbname as a connection
    // string; standing last, its settings override the keywords before it. The null pair ends both
    // arrays.
    keywords.insert (keywords.end(), { "dbname", nullptr });
    values.insert (values.end(), { url.c_str(), nullptr });

    // Connected step by step, so that the limit and abort() hold while connecting too.
    connection.reset (PQconnectStartParams (keywords.data(), values.data(), 1));

    if (connection == nullptr)
        throw highscore::StoreError ("PostgreSQL: out of memory");

    // One deadline for connecting as a whole, however many polling steps it takes.
    const auto deadline = bounded ? Clock::now() + limits.answer() : Clock::time_point::max();
    // libpq wants the first wait to be for writing, before PQconnectPoll() is called at all.
    auto state = PGRES_POLLING_WRITING;

    while (state != PGRES_POLLING_OK)
    {
        if (state == PGRES_POLLING_FAILED || PQstatus (connection.get()) == CONNECTION_BAD)
            throw highscore::StoreError ("PostgreSQL: " + withoutTrailingNewlines (PQerrorMessage (connection.get())));

        // Noted anew in each step, since libpq may open another socket when it tries the next
        // address; abort() and lose() shut down the one noted here.
        socketAtConnect = PQsocket (connection.get());
        waitFor (state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
        state = PQconnectPoll (connection.get());
    }

    socketAtConnect = PQsocket (connection.get());

    // Sending never blocks either: a full socket buffer is waited for like an answer.
    if (PQsetnonblocking (connection.get(), 1) != 0)
        fail();
}

// The text may hold several statements: awaitResult() reduces their results to one, and checked()
// throws if that one is a failure.
PgConnection::Result PgConnection::execute (const char* sql)
{
    sent (PQsendQuery (connection.get(), sql));
    return checked (awaitResult().release());
}

PgConnection::Result PgConnection::run (const Statement& statement, const std::vector<std::string>& parameters)
{
    prepare (statement);

    std::vector<const char*> values;
    values.reserve (parameters.size());

    for (const auto& p : parameters)
        values.push_back (p.c_str());

    // Without lengths and formats the values go as null-terminated text, so a parameter ends at
    // its first zero byte. The final 0 asks for results as text, which integer() parses.
    sent (PQsendQueryPrepared (connection.get(), statement.name, static_cast<int> (values.size()), values.data(),
                               nullptr, nullptr, 0));
    return checked (awaitResult().release());
}

void PgConnection::prepare (const Statement& statement)
{
    if (prepared.contains (statement.name))
        return;

    sent (PQsendPrepare (connection.get(), statement.name, statement.sql, 0, nullptr));
    checked (awaitResult().release());
    // Noted only once the server has accepted it, so that a failed preparation is tried again next
    // time.
    prepared.insert (statement.name);
}

// Sends all steps before waiting for results, which saves a round trip per step. If the second of
// three steps ends a transaction, the answers are read as result 1, result 2, sync, result 3,
// closing sync. Returns one result per step, in order. When a step failed, its error is thrown
// after everything was read; transactions ended by another sync may have taken effect all the
// same.
std::vector<PgConnection::Result> PgConnection::runAll (const std::vector<Step>& steps)
{
    // Done before the pipeline starts, because prepare() waits for its answer, which inside a
    // pipeline need not come before a sync.
    for (const auto& step : steps)
        prepare (*step.statement);

    if (PQenterPipelineMode (connection.get()) != 1)
        fail();

    for (const auto& step : steps)
    {
        std::vector<const char*> values;

        for (const auto& p : step.parameters)
            values.push_back (p.c_str());

        if (PQsendQueryPrepared (connection.get(), step.statement->name, static_cast<int> (values.size()),
                                 values.data(), nullptr, nullptr, 0) != 1)
            fail();

        if (step.endsTransaction && PQpipelineSync (connection.get()) != 1)
            fail();
    }

    // Sent even right after a transaction's own sync, so that the reading below can count on a
    // closing one.
    if (PQpipelineSync (connection.get()) != 1)
        fail();

    // The sends were checked one by one above; this call is for the flush.
    sent (1);
    const auto deadline = deadlineFromNow();
    std::vector<Result> results;
    std::string firstError;

    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        auto result = nextResult (deadline);
        const auto status = result != nullptr ? PQresultStatus (result.get()) : PGRES_FATAL_ERROR;

        // Each step's results end with an empty one.
        while (nextResult (deadline) != nullptr)
        {
        }

        // Steps skipped after a failure report PGRES_PIPELINE_ABORTED, not a fatal error, so the
        // message kept is that of the step that really failed.
        if (firstError.empty() && status == PGRES_FATAL_ERROR)
            firstError = withoutTrailingNewlines (PQresultErrorMessage (result.get()));

        results.push_back (std::move (result));

        // No empty result follows a sync, so a single read takes it. Anything else here means
        // answers no longer match their steps, and the connection is given up.
        if (steps[i].endsTransaction)
            if (const auto synced = nextResult (deadline);
                synced == nullptr || PQresultStatus (synced.get()) != PGRES_PIPELINE_SYNC)
                lose ("the pipeline did not end as sent");
    }

    const auto end = nextResult (deadline);

    if (end == nullptr || PQresultStatus (end.get()) != PGRES_PIPELINE_SYNC ||
        PQexitPipelineMode (connection.get()) != 1)
        lose ("the pipeline did not end as sent");

    // Thrown only after the pipeline was read to its end and left, so that the connection can take
    // further commands.
    if (!firstError.empty())
        throw highscore::StoreError ("PostgreSQL: " + firstError);

    return results;
}

// PQgetResult() would block without regard to the deadline, so it is called only when PQisBusy()
// says it will not. A null result is no error here: it separates the steps of a pipeline.
PgConnection::Result PgConnection::nextResult (Clock::time_point deadline)
{
    while (PQisBusy (connection.get()) != 0)
    {
        waitFor (POLLIN, deadline);

        if (PQconsumeInput (connection.get()) != 1)
            fail();
    }

    return { PQgetResult (connection.get()), &PQclear };
}

PgConnection::Clock::time_point PgConnection::deadlineFromNow() const
{
    return limits.statement.count() > 0 ? Clock::now() + limits.answer() : Clock::time_point::max();
}

// Takes the return value of a PQsend call and then flushes libpq's buffer: PQflush() gives 0 when
// all is out, 1 while some is left, -1 on failure. The deadline covers the flush alone;
// awaitResult() starts its own.
void PgConnection::sent (int accepted)
{
    if (accepted != 1)
        fail();

    const auto deadline = deadlineFromNow();

    for (auto pending = PQflush (connection.get()); pending != 0; pending = PQflush (connection.get()))
    {
        if (pending < 0)
            fail();

        // Answers are taken in meanwhile, so that a long pipeline never waits for a database that
        // waits for its answers to be read.
        waitFor (static_cast<short> (POLLOUT | POLLIN), deadline);

        if (PQconsumeInput (connection.get()) != 1)
            fail();
    }
}

// Reads up to the empty result that ends a command, since libpq takes no new command before that.
// Returns the last result, or the first fatal one, or null if there was none.
PgConnection::Result PgConnection::awaitResult()
{
    const auto deadline = deadlineFromNow();
    Result kept (nullptr, &PQclear);

    for (;;)
    {
        while (PQisBusy (connection.get()) != 0)
        {
            waitFor (POLLIN, deadline);

            if (PQconsumeInput (connection.get()) != 1)
                fail();
        }

        Result next (PQgetResult (connection.get()), &PQclear);

        if (next == nullptr)
            return kept;

        const auto status = PQresultStatus (next.get());

        // COPY waits for its rows: no further result comes before they are sent.
        if (status == PGRES_COPY_IN)
            return next;

        // Of several statements the first failure tells why; the others were not run.
        const bool keptFailed = kept != nullptr && PQresultStatus (kept.get()) == PGRES_FATAL_ERROR;

        if (!keptFailed)
            kept = std::move (next);
    }
}

void PgConnection::waitFor (short events, Clock::time_point deadline)
{
    for (;;)
    {
        if (lost || (giveUp != nullptr && *giveUp))
            lose ("the connection was ended");

        const auto now = Clock::now();

        if (now >= deadline)
            lose ("no answer from the database in time");

        // Short steps, so that abort() is seen soon even on a socket that stays silent.
        const auto step = std::min<Clock::duration> (deadline - now, std::chrono::milliseconds (100));
        // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of spinning with 0. With
        // 250 ms left, a silent socket is waited for in steps of 100, 100 and 50.
        pollfd ready { PQsocket (connection.get()), events, 0 };
        const auto waited =
            ::poll (&ready, 1, static_cast<int> (std::chrono::ceil<std::chrono::milliseconds> (step).count()));

        // An error or hang-up counts as ready too; the caller's next libpq call then reports it.
        if (waited > 0)
            return;

        if (waited < 0 && errno != EINTR)
            lose (std::strerror (errno));
    }
}

// Needs a COPY begun through execute(), whose result was PGRES_COPY_IN. An answer of 0 means
// nothing was queued because the buffers are full, so the same rows are offered again once the
// socket takes data.
void PgConnection::copyData (std::string_view rows)
{
    for (;;)
    {
        const auto accepted = PQputCopyData (connection.get(), rows.data(), static_cast<int> (rows.size()));

        if (accepted < 0)
            fail();

        if (accepted == 1)
            return sent (1);

        // No deadline here, unlike the flush in sent(); abort() and the give-up flag still end the
        // wait.
        waitFor (POLLOUT, Clock::time_point::max());
    }
}

// The null message ends the COPY normally; a text would make the server fail it. Whether the rows
// were accepted is known only from the result checked at the end.
void PgConnection::finishCopy()
{
    for (;;)
    {
        const auto accepted = PQputCopyEnd (connection.get(), nullptr);

        if (accepted < 0)
            fail();

        if (accepted == 1)
            break;

        waitFor (POLLOUT, Clock::time_point::max());
    }

    sent (1);
    checked (awaitResult().release());
}

// CONNECTION_OK is what libpq last knew: a peer that vanished silently shows only when the
// connection is used.
bool PgConnection::isUsable() const
{
    return !lost && PQstatus (connection.get()) == CONNECTION_OK;
}

// Also true in a failed transaction, while a command is running, and on a broken connection, whose
// state is unknown.
bool PgConnection::inTransaction() const
{
    return PQtransactionStatus (connection.get()) != PQTRANS_IDLE;
}

void PgConnection::abort()
{
    // Set before the shutdown, so that a thread woken by it finds the flag if it waits again. No
    // libpq call is made here, since a connection must not be used by two threads at once.
    lost = true;

    // Shut down, not closed: the descriptor stays this connection's until it is finished, and a
    // thread waiting on it wakes at once.
    if (const int s = socketAtConnect; s >= 0)
        ::shutdown (s, SHUT_RDWR);
}

int PgConnection::socket() const
{
    return PQsocket (connection.get());
}

// Does not wait: with nothing arrived the list is empty. Each notification is libpq's memory,
// freed once its payload is copied.
std::vector<std::string> PgConnection::takeNotifications()
{
    if (lost || PQconsumeInput (connection.get()) != 1)
        fail();

    std::vector<std::string> payloads;

    while (auto* notification = PQnotifies (connection.get()))
    {
        payloads.emplace_back (notification->extra);
        PQfreemem (notification);
    }

    return payloads;
}

// SQL NULL arrives as empty text and gives 0, as do text that is no number and a number out of
// range; "12abc" gives 12.
std::int64_t PgConnection::integer (const PGresult* result, int row, int column)
{
    const std::string_view value = PQgetvalue (result, row, column);
    std::int64_t number = 0;
    std::from_chars (value.data(), value.data() + value.size(), number);
    return number;
}

// SQL NULL gives an empty string too, so a caller cannot tell the two apart.
std::string PgConnection::text (const PGresult* result, int row, int column)
{
    return { PQgetvalue (result, row, column), static_cast<std::size_t> (PQgetlength (result, row, column)) };
}

// Takes ownership of the raw result, so it is cleared even when this throws. PGRES_COPY_IN passes
// as success, which lets execute() start a COPY.
PgConnection::Result PgConnection::checked (PGresult* raw) const
{
    Result result (raw, &PQclear);
    const auto status = result != nullptr ? PQresultStatus (result.get()) : PGRES_FATAL_ERROR;

    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return result;

    if (result != nullptr && *PQresultErrorMessage (result.get()) != 0)
        throw highscore::StoreError ("PostgreSQL: " + withoutTrailingNewlines (PQresultErrorMessage (result.get())));

    fail();
}

// Does not mark the connection lost: after a mere refusal it may still be good, which isUsable()
// asks libpq.
void PgConnection::fail() const
{
    throw highscore::StoreError ("PostgreSQL: " + withoutTrailingNewlines (PQerrorMessage (connection.get())));
}

void PgConnection::lose (const char* why)
{
    // Whatever was sent may or may not have arrived: the connection is not used again.
    lost = true;

    if (const int s = socketAtConnect; s >= 0)
        ::shutdown (s, SHUT_RDWR);

    throw highscore::StoreError (std::string ("PostgreSQL: ") + why);
}
