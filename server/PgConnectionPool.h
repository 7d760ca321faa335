#pragma once

#include "PgConnection.h"
#include "StoreError.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/**
    Connections to one database, lent to one user at a time. A connection is made when none is
    free, so there are as many as are ever used at once; one that was lost, or is handed back in
    the middle of a transaction, is closed instead of lent again, so a restarted database costs
    each user one failed attempt at most. A connection left idle longer than the idle limit is
    closed rather than lent: a NAT or a load balancer between here and the database may have
    dropped it silently meanwhile.
*/
class PgConnectionPool
{
public:
    class Lease
    {
    public:
        Lease (PgConnectionPool& pool, std::unique_ptr<PgConnection> connection);
        ~Lease();

        Lease (const Lease&) = delete;
        Lease& operator= (const Lease&) = delete;

        PgConnection& operator*() const { return *connection; }
        PgConnection* operator->() const { return connection.get(); }

    private:
        PgConnectionPool& pool;
        std::unique_ptr<PgConnection> connection;
    };

    /** `prepare` runs on every new connection (session settings). */
    PgConnectionPool (std::string url, PgConnection::Limits limits, std::chrono::milliseconds idleLimit,
                      std::function<void (PgConnection&)> prepare);

    /** A free connection or a new one; throws highscore::StoreError when none can be made. */
    Lease acquire();

    /**
        Ends every connection now lent (their users' calls fail at once) and refuses to lend more:
        for a stop that must not wait for the database.
    */
    void abandon();

    /** Closes the idle connections: they are most likely lost too when another one was. */
    void dropIdle();

    /**
        Runs `action` on a connection. When it fails because the connection had been lost while
        it lay idle (the database restarted), it runs once more on a new one; only for actions
        that may safely run twice.
    */
    template <typename Action>
    auto withRetry (Action&& action)
    {
        for (int attempt = 0;; ++attempt)
        {
            auto lease = acquire();

            try
            {
                return action (*lease);
            }
            catch (const highscore::StoreError&)
            {
                if (attempt > 0 || lease->isUsable())
                    throw;
            }
        }
    }

private:
    void giveBack (std::unique_ptr<PgConnection> connection);

    const std::string url;
    const PgConnection::Limits limits;
    const std::chrono::milliseconds idleLimit;
    const std::function<void (PgConnection&)> prepare;
    std::mutex lock;
    std::vector<std::unique_ptr<PgConnection>> idle;
    std::set<PgConnection*> lent;
    // Also seen by connections still being made, which are not lent yet.
    std::atomic<bool> abandoned { false };
};
