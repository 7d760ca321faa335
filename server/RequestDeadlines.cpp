#include "RequestDeadlines.h"

#include <algorithm>
#include <sys/socket.h>

namespace
{
RequestDeadlines::Clock::rep nanosecondsFromNow (std::chrono::milliseconds offset)
{
    return (RequestDeadlines::Clock::now() + offset).time_since_epoch().count();
}
} // namespace

RequestDeadlines::Connection::Connection (int socketToWatch)
    : socket (socketToWatch)
{
}

RequestDeadlines::RequestDeadlines (std::chrono::milliseconds requestDeadline)
    : deadline (requestDeadline)
    , watcher ([this] { watch(); })
{
}

RequestDeadlines::~RequestDeadlines()
{
    {
        const std::scoped_lock guard (lock);
        stopping = true;
    }

    wake.notify_all();
    watcher.join();
}

RequestDeadlines::Connection& RequestDeadlines::opened (int socket)
{
    auto connection = std::make_unique<Connection> (socket);
    connection->until = nanosecondsFromNow (deadline);
    auto& added = *connection;

    const std::scoped_lock guard (lock);
    open.emplace (&added, std::move (connection));
    return added;
}

void RequestDeadlines::closed (Connection& connection)
{
    const std::scoped_lock guard (lock);
    open.erase (&connection);
}

void RequestDeadlines::requestRead (Connection& connection)
{
    connection.until.store (Connection::noDeadline, std::memory_order_relaxed);
}

void RequestDeadlines::awaitNext (Connection& connection) const
{
    connection.until.store (nanosecondsFromNow (deadline), std::memory_order_relaxed);
}

void RequestDeadlines::watch()
{
    // A connection is cut at most this long after its deadline.
    const auto period = std::clamp (deadline / 10, std::chrono::milliseconds (10), std::chrono::milliseconds (100));
    std::unique_lock guard (lock);

    while (!wake.wait_for (guard, period, [this] { return stopping; }))
        cutOverdue (Clock::now().time_since_epoch().count());
}

void RequestDeadlines::cutOverdue (Clock::rep now)
{
    for (const auto& [key, connection] : open)
    {
        if (connection->until.load (std::memory_order_relaxed) > now)
            continue;

        // The event loop sees the connection end at its next look and closes it there; the lock
        // keeps the descriptor from being closed (and reused) while it is shut down here.
        ::shutdown (connection->socket, SHUT_RDWR);
        connection->until.store (Connection::noDeadline, std::memory_order_relaxed);
    }
}
