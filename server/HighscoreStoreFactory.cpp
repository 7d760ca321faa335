#include "HighscoreStoreFactory.h"

#include "PostgresHighscoreStore.h"
#include "SqliteHighscoreStore.h"

#include <libpq-fe.h>

namespace highscore::stores
{
bool isPostgresUrl (std::string_view database)
{
    return database.starts_with ("postgresql://") || database.starts_with ("postgres://");
}

std::unique_ptr<HighscoreStore> open (const std::string& database, bool forServing,
                                      std::chrono::milliseconds databaseTimeout)
{
    if (isPostgresUrl (database))
    {
        // The maker's commands may take their time (a deletion waits for a busy tier, an export
        // reads everything); a serving store must not.
        PgConnection::Limits limits;
        limits.statement = forServing ? databaseTimeout : std::chrono::milliseconds (0);
        auto store = std::make_unique<PostgresHighscoreStore> (database, limits);

        if (forServing)
            store->startWriting();

        return store;
    }

    auto store = std::make_unique<SqliteHighscoreStore> (database);

    if (forServing)
        store->startWriting();

    return store;
}

std::string printableName (const std::string& database)
{
    if (!isPostgresUrl (database))
        return database;

    // Rebuilt from the parsed parts that are not secret: a password in the URL never reaches a log.
    std::unique_ptr<PQconninfoOption, void (*) (PQconninfoOption*)> options (
        PQconninfoParse (database.c_str(), nullptr), &PQconninfoFree);

    if (options == nullptr)
        return "postgresql://(ungültige Adresse)";

    std::string user, host, port, dbname;

    for (auto* o = options.get(); o->keyword != nullptr; ++o)
    {
        const std::string_view keyword = o->keyword;
        const std::string value = o->val != nullptr ? o->val : "";

        if (keyword == "user")
            user = value;
        else if (keyword == "host")
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            dbname = value;
    }

    return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) + "/" + dbname;
}
} // namespace highscore::stores
