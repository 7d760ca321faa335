#pragma once

#include "HighscoreStore.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

/** Picks the backend from the database setting: a postgresql:// URL or a path to an SQLite file. */
namespace highscore::stores
{
bool isPostgresUrl (std::string_view database);

/**
    Opens the store; for serving, its writers start now, so that the first entry does not wait, and
    no database call waits longer than about `databaseTimeout` (PostgreSQL; SQLite waits up to 5 s
    for a lock held by another program).
*/
std::unique_ptr<HighscoreStore> open (const std::string& database, bool forServing,
                                      std::chrono::milliseconds databaseTimeout = std::chrono::seconds (5));

/** The database as the log may show it: a URL without its password. */
std::string printableName (const std::string& database);
} // namespace highscore::stores
