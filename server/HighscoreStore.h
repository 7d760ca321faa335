#pragma once

#include "SqliteStatement.h"
#include "SubmissionCheck.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

/**
    The highscore lists in one SQLite database: one list per tier, ranked by throws (fewest first),
    ties by the earlier entry. Addresses and contest flags are stored for the maker and never listed.

    Not thread-safe: the server guards it with one lock. The database runs in WAL mode with
    synchronous=FULL, so an entry is on disk when add() returns, whatever happens to the process
    or the machine afterwards.
*/
class HighscoreStore
{
public:
    /** An entry as the lists show it: no address, no contest flag. */
    struct ListedEntry
    {
        std::int64_t id = 0;
        std::int64_t rank = 0;
        std::string firstname;
        std::string lastname;
        std::int64_t throws = 0;
    };

    /** A contest entrant, for the maker's export. */
    struct Entrant
    {
        ListedEntry entry;
        std::string address;
        std::int64_t credits = 0;
        std::string createdAt;
    };

    struct Added
    {
        std::int64_t id = 0;
        std::int64_t rank = 0;
    };

    /** Opens (and creates when missing) the database; throws highscore::SqliteError when that fails. */
    explicit HighscoreStore (const std::string& path);
    ~HighscoreStore();

    HighscoreStore (const HighscoreStore&) = delete;
    HighscoreStore& operator= (const HighscoreStore&) = delete;

    /** The best `limit` entries of a tier, best first. */
    std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit);

    /** The tiers that have entries, lowest first. */
    std::vector<std::int64_t> tiers();

    /** Stores an entry durably and tells its id and its place in the tier's list. */
    Added add (const highscore::Submission& entry);

    /** The listed form of one entry with its current place, when it exists. */
    std::optional<ListedEntry> listedEntry (std::int64_t id);

    /** Deletes an entry; false when there was none with this id. */
    bool remove (std::int64_t id);

    /** The contest entrants of a tier in list order, each with its place in the whole list. */
    std::vector<Entrant> contestEntrants (std::int64_t tier);

    /** True when another connection (the admin command) committed since the last call. */
    bool changedElsewhere();

private:
    static sqlite3* open (const std::string& path);
    std::int64_t rankOf (std::int64_t tier, std::int64_t throws, std::int64_t id);

    // The connection first: every statement below belongs to it and must go before it.
    std::unique_ptr<sqlite3, int (*) (sqlite3*)> db;
    SqliteStatement selectTop;
    SqliteStatement selectTiers;
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement rollback;
    SqliteStatement insert;
    SqliteStatement countBefore;
    SqliteStatement selectOne;
    SqliteStatement deleteOne;
    SqliteStatement selectEntrants;
    SqliteStatement dataVersion;
    std::int64_t lastDataVersion = -1;
};
