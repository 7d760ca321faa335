#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace highscore
{
/**
    Copies every entry of an SQLite highscore database into an empty PostgreSQL one, in one
    transaction: ids, places and entry times stay as they were, and no id that SQLite ever handed
    out is handed out again. Refuses a database that has entries already, so that running it twice
    copies nothing twice. Throws highscore::StoreError; returns the number of entries copied.
*/
std::int64_t migrateToPostgres (const std::string& sqlitePath, const std::string& url,
                                const std::function<void (std::int64_t copied, std::int64_t total)>& progress);
} // namespace highscore
