#include "PgConnection.h"

#include "StoreError.h"

#include <charconv>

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

PgConnection::PgConnection (const std::string& url)
    : connection (PQconnectdb (url.c_str()), &PQfinish)
{
    if (connection == nullptr)
        throw highscore::StoreError ("PostgreSQL: out of memory");

    if (PQstatus (connection.get()) != CONNECTION_OK)
        throw highscore::StoreError (
            withoutPassword ("PostgreSQL: " + withoutTrailingNewlines (PQerrorMessage (connection.get())), url));
}

PgConnection::Result PgConnection::execute (const char* sql)
{
    return checked (PQexec (connection.get(), sql));
}

PgConnection::Result PgConnection::run (const Statement& statement, const std::vector<std::string>& parameters)
{
    if (!prepared.contains (statement.name))
    {
        checked (PQprepare (connection.get(), statement.name, statement.sql, 0, nullptr));
        prepared.insert (statement.name);
    }

    std::vector<const char*> values;
    values.reserve (parameters.size());

    for (const auto& p : parameters)
        values.push_back (p.c_str());

    return checked (PQexecPrepared (connection.get(), statement.name, static_cast<int> (values.size()), values.data(),
                                    nullptr, nullptr, 0));
}

void PgConnection::copyData (std::string_view rows)
{
    if (PQputCopyData (connection.get(), rows.data(), static_cast<int> (rows.size())) != 1)
        fail();
}

void PgConnection::finishCopy()
{
    if (PQputCopyEnd (connection.get(), nullptr) != 1)
        fail();

    checked (PQgetResult (connection.get()));

    // The command's end is reported by one more, empty result.
    while (auto* more = PQgetResult (connection.get()))
        PQclear (more);
}

bool PgConnection::isUsable() const
{
    return PQstatus (connection.get()) == CONNECTION_OK;
}

bool PgConnection::inTransaction() const
{
    return PQtransactionStatus (connection.get()) != PQTRANS_IDLE;
}

int PgConnection::socket() const
{
    return PQsocket (connection.get());
}

std::vector<std::string> PgConnection::takeNotifications()
{
    if (PQconsumeInput (connection.get()) != 1)
        fail();

    std::vector<std::string> payloads;

    while (auto* notification = PQnotifies (connection.get()))
    {
        payloads.emplace_back (notification->extra);
        PQfreemem (notification);
    }

    return payloads;
}

std::int64_t PgConnection::integer (const PGresult* result, int row, int column)
{
    const std::string_view value = PQgetvalue (result, row, column);
    std::int64_t number = 0;
    std::from_chars (value.data(), value.data() + value.size(), number);
    return number;
}

std::string PgConnection::text (const PGresult* result, int row, int column)
{
    return { PQgetvalue (result, row, column), static_cast<std::size_t> (PQgetlength (result, row, column)) };
}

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

void PgConnection::fail() const
{
    throw highscore::StoreError ("PostgreSQL: " + withoutTrailingNewlines (PQerrorMessage (connection.get())));
}
