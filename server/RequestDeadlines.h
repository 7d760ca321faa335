#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

/**
    The whole-request deadline of every open connection: a request must arrive whole within a set
    time from when its connection became ready for it, however slowly its bytes trickle in. A
    watching thread shuts down the socket of a connection that overran it, so the event loop that
    serves the connection sees it end and closes it; no read ever waits for the deadline itself.

    opened() and closed() must bracket the socket's life: closed() is called before the socket is
    closed, so that the watcher never shuts down a descriptor that was reused meanwhile.
*/
class RequestDeadlines
{
public:
    using Clock = std::chrono::steady_clock;

    class Connection
    {
    public:
        explicit Connection (int socket);

    private:
        friend class RequestDeadlines;

        const int socket;
        // Nanoseconds of Clock; max while a request is being answered and no bytes are awaited.
        std::atomic<Clock::rep> until { noDeadline };

        static constexpr Clock::rep noDeadline = std::numeric_limits<Clock::rep>::max();
    };

    explicit RequestDeadlines (std::chrono::milliseconds deadline);
    ~RequestDeadlines();

    RequestDeadlines (const RequestDeadlines&) = delete;
    RequestDeadlines& operator= (const RequestDeadlines&) = delete;

    /** A new connection, whose first request starts now. The connection is owned here until closed(). */
    Connection& opened (int socket);

    /** The connection's socket is about to be closed. */
    void closed (Connection& connection);

    /** The request arrived whole: its handling and its answer have no deadline of this kind. */
    static void requestRead (Connection& connection);

    /** The answer is sent and the connection waits for its next request, which starts now. */
    void awaitNext (Connection& connection) const;

private:
    void watch();
    void cutOverdue (Clock::rep now);

    const std::chrono::milliseconds deadline;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::unordered_map<const Connection*, std::unique_ptr<Connection>> open;
    std::thread watcher;
};
