#include "PgConnectionPool.h"

PgConnectionPool::Lease::Lease (PgConnectionPool& owner, std::unique_ptr<PgConnection> leased)
    : pool (owner)
    , connection (std::move (leased))
{
}

PgConnectionPool::Lease::~Lease()
{
    pool.giveBack (std::move (connection));
}

PgConnectionPool::PgConnectionPool (std::string databaseUrl, std::function<void (PgConnection&)> prepareNew)
    : url (std::move (databaseUrl))
    , prepare (std::move (prepareNew))
{
}

PgConnectionPool::Lease PgConnectionPool::acquire()
{
    {
        const std::scoped_lock guard (lock);

        if (!idle.empty())
        {
            auto connection = std::move (idle.back());
            idle.pop_back();
            return { *this, std::move (connection) };
        }
    }

    auto made = std::make_unique<PgConnection> (url);
    prepare (*made);
    return { *this, std::move (made) };
}

void PgConnectionPool::giveBack (std::unique_ptr<PgConnection> connection)
{
    if (connection == nullptr)
        return;

    const std::scoped_lock guard (lock);

    // A lost connection most likely means the database restarted, which ended the idle ones too.
    if (!connection->isUsable())
        idle.clear();

    // A transaction left open by a failure would hold its locks and see old data.
    if (connection->isUsable() && !connection->inTransaction())
        idle.push_back (std::move (connection));
}
