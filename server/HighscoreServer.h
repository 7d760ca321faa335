#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class HighscoreAnswers;
class HighscoreStore;
class RequestDeadlines;

struct MHD_Connection;
struct MHD_Daemon;

/**
    The HTTP face of the highscore lists: the page's protocol on one path, answered with JSON,
    with the CORS headers a page from another origin (the plug-in's web view) needs.

    Connections are served by a few event loops (libmicrohttpd, one epoll loop per thread, all on
    the one listening socket). List and tiers requests are answered from memory (HighscoreAnswers),
    which the store keeps current; a list not in memory is read by a thread of the answers', with
    the connection set aside for a bounded moment. An entry's connection is set aside while the
    entry waits for its batch to be durable, and answered when the store says so, or refused at its
    deadline; no loop ever waits for the database.
*/
class HighscoreServer
{
public:
    static constexpr const char* endpointPath = "/quirlo/highscore.php";

    struct Settings
    {
        std::string host = "127.0.0.1";
        int port = 8790;
        /** Event loops, each serving any number of connections; one per core is right. */
        int threads = defaultThreads();
        /** Entries in a list answer; a submission's own entry is added when it stands further down. */
        std::int64_t listLimit = 100;
        /** Request bodies above this size are refused. */
        std::size_t maxBodyBytes = 4096;
        /**
            Memory of one connection: its request line and header lines, the part of a body being read
            and the answer's header. A request whose header does not fit ends its connection. Kept
            small, since it is cleared for every request (a page's request header is under 1 KB).
        */
        std::size_t connectionMemoryBytes = 16 * 1024;
        /**
            A request must arrive whole within this time from when its connection became ready for
            it (opened, or done with the request before), however slowly its bytes come.
        */
        std::chrono::milliseconds requestDeadline { 10000 };
        /** How long an open connection may stay silent. */
        std::chrono::seconds keepAlive { 5 };
        /**
            How long a list request waits for a list being read (new, or changed elsewhere) before
            it is answered with the last good copy, or refused with Retry-After when there is none.
        */
        std::chrono::milliseconds listWait { 1000 };
        /** An entry whose outcome the store has not told by then is refused (it may still be stored). */
        std::chrono::milliseconds entryDeadline { 10000 };

        static int defaultThreads();
    };

    using LogSink = std::function<void (std::string_view line)>;

    HighscoreServer (HighscoreStore& store, Settings settings, LogSink log);
    ~HighscoreServer();

    HighscoreServer (const HighscoreServer&) = delete;
    HighscoreServer& operator= (const HighscoreServer&) = delete;

    /** Binds the listening socket; returns the port (useful with port 0), or -1 with errno set. */
    int bind();

    /** Serves until stop() is called; false when the server could not run. */
    bool run();

    /**
        Ends run(): no new connections, no more waiting for requests; entries being stored are
        answered first. Safe from any thread.
    */
    void stop();

    bool isRunning() const;

private:
    struct Request;
    struct Reply;
    struct Callbacks;
    class Suspensions;

    bool handle (MHD_Connection* connection, std::string_view path, std::string_view method, const char* upload,
                 std::size_t& uploadSize, Request& request);
    bool takeBody (const char* upload, std::size_t& uploadSize, Request& request);
    static Reply closingReply();
    bool answerGet (MHD_Connection* connection, Request& request);
    bool waitForList (MHD_Connection* connection, Request& request, std::int64_t key);
    bool storeEntry (MHD_Connection* connection, Request& request);
    bool answerStored (MHD_Connection* connection, Request& request);
    bool send (MHD_Connection* connection, const Request& request, const Reply& reply);
    void logRequest (MHD_Connection* connection, const Request& request, const Reply& reply);
    void logStoreError (std::string_view why);
    void waitUntilStopped();

    HighscoreStore& store;
    const Settings settings;
    const LogSink log;
    std::unique_ptr<HighscoreAnswers> answers;
    std::unique_ptr<RequestDeadlines> deadlines;
    std::shared_ptr<Suspensions> suspensions;
    int listener = -1;
    MHD_Daemon* daemon = nullptr;

    std::mutex stopLock;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::atomic<bool> closing { false };
    std::atomic<bool> running { false };
};
