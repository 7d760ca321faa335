#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace highscore
{
class StoreError;
}

class HighscoreAnswers;
class HighscoreStore;

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

/**
    The HTTP face of the highscore lists: the page's protocol on one path, answered with JSON,
    with the CORS headers a page from another origin (the plug-in's web view) needs.

    Requests run on a pool of threads. List and tiers requests are answered from memory (HighscoreAnswers),
    which the store keeps current; an entry waits only for its own commit.
*/
class HighscoreServer
{
public:
    static constexpr const char* endpointPath = "/quirlo/highscore.php";

    struct Settings
    {
        std::string host = "127.0.0.1";
        int port = 8790;
        /** One thread serves one open connection at a time; more connections than threads wait. */
        int threads = 64;
        /** Entries in a list answer; a submission's own entry is added when it stands further down. */
        std::int64_t listLimit = 100;
        /** Request bodies above this size are refused. */
        std::size_t maxBodyBytes = 4096;
        /** A request larger than this, header lines and body together, ends its connection. */
        std::size_t maxRequestBytes = 64 * 1024;
        /** A request must arrive whole within this time from its first byte, however slowly it comes. */
        std::chrono::milliseconds requestDeadline { 10000 };
        /** How long an open connection may wait for its next request. */
        std::chrono::milliseconds keepAlive { 5000 };
    };

    using LogSink = std::function<void (std::string_view line)>;

    HighscoreServer (HighscoreStore& store, Settings settings, LogSink log);
    ~HighscoreServer();

    HighscoreServer (const HighscoreServer&) = delete;
    HighscoreServer& operator= (const HighscoreServer&) = delete;

    /** Binds the listening socket; returns the port (useful with port 0), or -1 on failure. */
    int bind();

    /** Serves until stop() is called; false when the server could not run. */
    bool run();

    /**
        Ends run(): no new connections, no more waiting for requests; requests being handled are
        answered. Safe from any thread.
    */
    void stop();

    bool isRunning() const;

private:
    class HttpServer;

    void configure();
    bool routeWithoutBody (const httplib::Request& req, httplib::Response& res);
    void answerGet (const httplib::Request& req, httplib::Response& res);
    void answerPost (const httplib::Request& req, httplib::Response& res);
    void answerError (const httplib::Request& req, httplib::Response& res);
    void logRequest (const httplib::Request& req, const httplib::Response& res);
    void logStoreError (const highscore::StoreError& error);

    HighscoreStore& store;
    const Settings settings;
    const LogSink log;
    std::unique_ptr<HighscoreAnswers> answers;
    std::unique_ptr<HttpServer> http;
};
