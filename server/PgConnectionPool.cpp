#include "PgConnectionPool.h"

#include <algorithm>

PgConnectionPool::Lease::Lease (PgConnectionPool& owner, std::unique_ptr<PgConnection> leased)
    : pool (owner)
    , connection (std::move (leased))
{
}

PgConnectionPool::Lease::~Lease()
{
    pool.giveBack (std::move (connection));
}

PgConnectionPool::PgConnectionPool (std::string databaseUrl, PgConnection::Limits connectionLimits,
                                    std::chrono::milliseconds maxIdle, std::function<void (PgConnection&)> prepareNew)
    : url (std::move (databaseUrl))
    , limits (connectionLimits)
    , idleLimit (maxIdle)
    , prepare (std::move (prepareNew))
{
}

PgConnectionPool::Lease PgConnectionPool::acquire()
{
    std::vector<std::unique_ptr<PgConnection>> retired;

    {
        const std::scoped_lock guard (lock);

        if (abandoned)
            throw highscore::StoreError ("PostgreSQL: the store is stopping");

        // Handed back last, lent first, so the busy few stay warm; the idle ones at the bottom
        // retire once they have lain unused too long.
        const auto oldest = PgConnection::Clock::now() - idleLimit;
        const auto stale =
            std::find_if (idle.begin(), idle.end(), [&] (const auto& c) { return c->idleSince > oldest; });
        retired.assign (std::make_move_iterator (idle.begin()), std::make_move_iterator (stale));
        idle.erase (idle.begin(), stale);

        if (!idle.empty())
        {
            auto connection = std::move (idle.back());
            idle.pop_back();
            lent.insert (connection.get());
            return { *this, std::move (connection) };
        }
    }

    // Finished outside the lock; a connection that is not blocking never waits to say goodbye.
    retired.clear();

    auto made = std::make_unique<PgConnection> (url, limits, &abandoned);
    prepare (*made);

    const std::scoped_lock guard (lock);

    if (abandoned)
        throw highscore::StoreError ("PostgreSQL: the store is stopping");

    lent.insert (made.get());
    return { *this, std::move (made) };
}

void PgConnectionPool::abandon()
{
    const std::scoped_lock guard (lock);
    abandoned = true;

    for (auto* connection : lent)
        connection->abort();
}

void PgConnectionPool::dropIdle()
{
    const std::scoped_lock guard (lock);
    idle.clear();
}

void PgConnectionPool::giveBack (std::unique_ptr<PgConnection> connection)
{
    if (connection == nullptr)
        return;

    const std::scoped_lock guard (lock);
    lent.erase (connection.get());

    // A lost connection most likely means the database restarted, which ended the idle ones too.
    if (!connection->isUsable())
        idle.clear();

    // A transaction left open by a failure would hold its locks and see old data.
    if (connection->isUsable() && !connection->inTransaction() && !abandoned)
    {
        connection->idleSince = PgConnection::Clock::now();
        idle.push_back (std::move (connection));
    }
}
