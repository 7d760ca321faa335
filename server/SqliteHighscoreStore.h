#pragma once

#include "HighscoreStore.h"
#include "SqliteStatement.h"

#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;

/**
    The highscore lists in one SQLite database, the embedded default.

    The database runs in WAL mode with synchronous=FULL, so an entry is on disk when add() returns,
    whatever happens to the process or the machine afterwards. One lock guards the connection.
*/
class SqliteHighscoreStore final : public HighscoreStore
{
public:
    /** Opens (and creates when missing) the database; throws highscore::StoreError when that fails. */
    explicit SqliteHighscoreStore (const std::string& path);
    ~SqliteHighscoreStore() override;

    SqliteHighscoreStore (const SqliteHighscoreStore&) = delete;
    SqliteHighscoreStore& operator= (const SqliteHighscoreStore&) = delete;

    std::vector<ListedEntry> topEntries (std::int64_t tier, std::int64_t limit) override;
    std::vector<std::int64_t> tiers() override;
    Added add (const highscore::Submission& entry) override;
    bool remove (std::int64_t id) override;
    std::vector<Entrant> contestEntrants (std::int64_t tier) override;
    void lookForChangesElsewhere() override;

private:
    struct Statements;

    static sqlite3* open (const std::string& path);
    Added insert (const highscore::Submission& entry);
    std::int64_t rankOf (std::int64_t tier, std::int64_t throws, std::int64_t id);
    bool dataVersionChanged();

    // The connection first: every statement belongs to it and must go before it.
    std::unique_ptr<sqlite3, int (*) (sqlite3*)> db;
    std::unique_ptr<Statements> statements;
    std::mutex lock;
    std::int64_t lastDataVersion = -1;
};
