#include "HighscoreServer.h"

#include "ConnectionStream.h"
#include "HighscoreAnswers.h"
#include "HighscoreJson.h"
#include "HighscoreStore.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace
{
using highscore::json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* jsonType = "application/json; charset=utf-8";

namespace text
{
    constexpr const char* badRequest = "Ungültige Anfrage.";
    constexpr const char* unknownAction = "Unbekannte Aktion.";
    constexpr const char* notFound = "Nicht gefunden.";
    constexpr const char* wrongMethod = "Diese Anfrage wird hier nicht unterstützt.";
    constexpr const char* tooLarge = "Die Anfrage ist zu groß.";
    constexpr const char* storeFailed =
        "Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.";
    constexpr const char* listFailed = "Die Bestenliste ist gerade nicht erreichbar.";
    constexpr const char* failed = "Fehler";
} // namespace text

// What the logger adds to the request line; set by the handlers of the same thread.
thread_local Clock::time_point requestStart;
thread_local const char* requestOutcome = "";

void answerJson (httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_content (body, jsonType);
}

void refuse (httplib::Response& res, int status, const char* error)
{
    requestOutcome = "refused";
    answerJson (res, status, highscore::json::dump (Json { { "ok", false }, { "error", error } }));
}

// Log lines must stay one line each and must not carry whatever a client put into a URL.
std::string printable (std::string_view value, std::size_t maxLength)
{
    std::string result;

    for (const auto c : value.substr (0, maxLength))
        result += (c > 0x20 && c < 0x7f) ? c : '?';

    return result;
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t (now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds> (now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    gmtime_r (&seconds, &utc);

    char buffer[40];
    const auto length = std::strftime (buffer, sizeof (buffer), "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf (buffer + length, sizeof (buffer) - length, ".%03dZ", static_cast<int> (millis));
    return buffer;
}

// "application/json", in any case, with or without parameters such as a charset.
bool isJson (std::string_view contentType)
{
    const auto type = contentType.substr (0, contentType.find (';'));
    const auto end = type.find_last_not_of (" \t");
    const auto trimmed = type.substr (0, end == std::string_view::npos ? 0 : end + 1);
    constexpr std::string_view json = "application/json";

    return trimmed.size() == json.size() &&
           std::equal (trimmed.begin(), trimmed.end(), json.begin(),
                       [] (char a, char b) { return std::tolower (static_cast<unsigned char> (a)) == b; });
}

// A request read whole is handled without the reading deadline: an entry may wait for the database.
void requestReadWhole()
{
    if (auto* connection = ConnectionStream::current())
        connection->endRequestReading();
}

const char* errorTextFor (int status)
{
    switch (status)
    {
        case 404:
            return text::notFound;
        case 405:
            return text::wrongMethod;
        case 413:
            return text::tooLarge;
        case 415:
        case 400:
        case 414:
        case 431:
            return text::badRequest;
        default:
            return text::failed;
    }
}
} // namespace

/**
    httplib's server, serving each connection through a ConnectionStream: no client can hold a
    worker thread past the request deadline, and a stop ends every connection's wait at once.
*/
class HighscoreServer::HttpServer : public httplib::Server
{
public:
    HttpServer (ConnectionStream::Limits connectionLimits, std::chrono::milliseconds idleTimeout)
        : limits (connectionLimits)
        , keepAlive (idleTimeout)
        , stopSignal (::eventfd (0, EFD_CLOEXEC))
    {
        // Without SO_REUSEPORT (httplib sets it by default), a second server on the same port fails
        // to bind instead of silently taking half of the connections.
        set_socket_options (
            [] (int sock)
            {
                const int yes = 1;
                ::setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
            });
    }

    ~HttpServer() override { ::close (stopSignal); }

    // httplib listens with a backlog of 5; connections beyond that wait for a SYN retry of a second
    // or more. Listening again on the bound socket only lengthens the queue.
    void widenBacklog() { ::listen (svr_sock_, SOMAXCONN); }

    /** Ends every connection's wait for a request; answers being made are still sent. */
    void stopConnections()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (stopSignal, &one, sizeof (one));
    }

private:
    bool process_and_close_socket (int sock) override
    {
        // Small answers written in two parts must not wait for the peer's delayed acknowledgement.
        const int yes = 1;
        ::setsockopt (sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));

        {
            ConnectionStream stream (sock, stopSignal, limits);
            bool closed = false;

            while (!closed && stream.awaitRequest (keepAlive))
            {
                stream.beginRequest();

                if (!process_request (stream, stream.stopping(), closed, {}) || !stream.keepsOpen())
                    break;
            }
        }

        ::shutdown (sock, SHUT_RDWR);
        ::close (sock);
        return true;
    }

    const ConnectionStream::Limits limits;
    const std::chrono::milliseconds keepAlive;
    const int stopSignal;
};

HighscoreServer::HighscoreServer (HighscoreStore& storeToServe, Settings serverSettings, LogSink logSink)
    : store (storeToServe)
    , settings (std::move (serverSettings))
    , log (std::move (logSink))
    , answers (std::make_unique<HighscoreAnswers> (store, settings.listLimit))
    , http (std::make_unique<HttpServer> (
          ConnectionStream::Limits { settings.requestDeadline, std::chrono::seconds (5), settings.maxRequestBytes },
          settings.keepAlive))
{
    configure();
}

HighscoreServer::~HighscoreServer() = default;

void HighscoreServer::configure()
{
    const auto threads = static_cast<std::size_t> (std::max (1, settings.threads));
    // httplib takes ownership of the queue it is handed and deletes it when it stops.
    http->new_task_queue = [threads] { return new httplib::ThreadPool (threads); };

    http->set_payload_max_length (settings.maxBodyBytes);

    // Any origin may read the lists: the page comes from the plug-in's web view, never from this server,
    // and no request carries cookies or credentials.
    http->set_default_headers ({ { "Access-Control-Allow-Origin", "*" },
                                 { "Cache-Control", "no-store" },
                                 { "X-Content-Type-Options", "nosniff" } });

    http->set_pre_routing_handler (
        [this] (const httplib::Request& req, httplib::Response& res)
        {
            requestStart = Clock::now();
            requestOutcome = "";
            return routeWithoutBody (req, res) ? httplib::Server::HandlerResponse::Handled
                                               : httplib::Server::HandlerResponse::Unhandled;
        });

    http->Post (endpointPath, [this] (const httplib::Request& req, httplib::Response& res) { answerPost (req, res); });

    const auto wrongMethod = [] (const httplib::Request&, httplib::Response& res)
    {
        requestReadWhole();
        res.set_header ("Allow", "GET, POST, OPTIONS");
        refuse (res, 405, text::wrongMethod);
    };
    http->Put (endpointPath, wrongMethod);
    http->Patch (endpointPath, wrongMethod);
    http->Delete (endpointPath, wrongMethod);

    http->set_error_handler ([this] (const httplib::Request& req, httplib::Response& res) { answerError (req, res); });
    http->set_exception_handler (
        [] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
        {
            requestReadWhole();
            refuse (res, 500, text::failed);
        });
    http->set_logger ([this] (const httplib::Request& req, const httplib::Response& res) { logRequest (req, res); });
}

bool HighscoreServer::routeWithoutBody (const httplib::Request& req, httplib::Response& res)
{
    // A request with a body must go through httplib's routing, which reads (and limits) the body.
    const bool bodyless = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";

    if (!bodyless)
        return false;

    requestReadWhole();

    if (req.path != endpointPath)
    {
        refuse (res, 404, text::notFound);
        return true;
    }

    if (req.method == "OPTIONS")
    {
        res.status = 204;
        res.set_header ("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header ("Access-Control-Allow-Headers", "Content-Type");
        res.set_header ("Access-Control-Max-Age", "86400");

        // No Access-Control-Allow-Private-Network: no public page has a reason to reach a
        // highscore server inside somebody's private network.
        requestOutcome = "preflight";
        return true;
    }

    answerGet (req, res);
    return true;
}

void HighscoreServer::answerGet (const httplib::Request& req, httplib::Response& res)
{
    const auto action = req.get_param_value ("action");

    try
    {
        if (action == "list")
        {
            const auto tier = highscore::tierFromQuery (req.get_param_value ("tier"));

            if (!tier)
                return refuse (res, 200, highscore::text::tierInvalid);

            answerJson (res, 200, *answers->list (*tier));
        }
        else if (action == "tiers")
        {
            answerJson (res, 200, *answers->tiers());
        }
        else
        {
            return refuse (res, 400, text::unknownAction);
        }
    }
    catch (const highscore::StoreError& e)
    {
        logStoreError (e);
        answerJson (res, 503, highscore::json::dump (Json { { "ok", false }, { "error", text::listFailed } }));
        return;
    }

    requestOutcome = "ok";
}

void HighscoreServer::answerPost (const httplib::Request& req, httplib::Response& res)
{
    requestReadWhole();

    // Only the page's own form of request: a plain form post, which any web site can make a
    // browser send without asking, carries another type.
    if (!isJson (req.get_header_value ("Content-Type")))
        return refuse (res, 415, text::badRequest);

    const auto body = nlohmann::json::parse (req.body, nullptr, false);

    if (body.is_discarded() || !body.is_object())
        return refuse (res, 400, text::badRequest);

    auto checked = highscore::checkSubmission (body);

    if (const auto* error = std::get_if<std::string> (&checked))
        return refuse (res, 200, error->c_str());

    const auto& entry = std::get<highscore::Submission> (checked);
    Json answer;

    try
    {
        const auto added = store.add (entry);
        auto top = answers->topEntries (entry.tier);

        // The page marks the new row by its id, so it must be in the answer even when it stands
        // below the listed places.
        if (std::none_of (top.begin(), top.end(), [&] (const auto& e) { return e.id == added.id; }))
            top.push_back ({ added.id, added.rank, entry.firstname, entry.lastname, entry.throws });

        answer = Json { { "ok", true },
                        { "tier", entry.tier },
                        { "rank", added.rank },
                        { "id", added.id },
                        { "entries", highscore::json::entries (top) } };
    }
    catch (const highscore::StoreError& e)
    {
        // The page shows only the error texts of answers with a success status.
        logStoreError (e);
        answerJson (res, 200, highscore::json::dump (Json { { "ok", false }, { "error", text::storeFailed } }));
        return;
    }

    requestOutcome = "ok";
    answerJson (res, 200, highscore::json::dump (answer));
}

void HighscoreServer::answerError (const httplib::Request&, httplib::Response& res)
{
    requestReadWhole();

    // After a request that could not be read as one, what follows on the connection is no request.
    if (auto* connection = ConnectionStream::current();
        connection != nullptr && (res.status == 400 || res.status == 413 || res.status == 414 || res.status == 431))
        connection->closeAfterAnswer();

    if (!res.body.empty())
        return;

    const auto status = res.status;
    refuse (res, status, errorTextFor (status));
}

void HighscoreServer::logStoreError (const highscore::StoreError& error)
{
    requestOutcome = "store-error";
    // The backend's message tells the operator the cause (a locked or full database, a lost
    // connection); it never holds an entry's data, but it must stay one line.
    std::string message (error.what());
    std::replace_if (
        message.begin(), message.end(), [] (char c) { return c >= 0 && c < 0x20; }, ' ');
    log (utcNow() + " store error: " + message);
}

void HighscoreServer::logRequest (const httplib::Request& req, const httplib::Response& res)
{
    // No address, no names, no body: only what is needed to see how the service is doing.
    std::string line = utcNow() + ' ' + printable (req.method, 10) + ' ' + printable (req.path, 80);

    for (const char* key : { "action", "tier" })
        if (req.has_param (key))
            line += std::string (" ") + key + '=' + printable (req.get_param_value (key), 16);

    const auto micros =
        requestStart == Clock::time_point()
            ? 0
            : std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - requestStart).count();

    char tail[96];
    std::snprintf (tail, sizeof (tail), " %d %s %zuB %.2fms", res.status, *requestOutcome != 0 ? requestOutcome : "-",
                   res.body.size(), static_cast<double> (micros) / 1000.0);
    line += tail;

    requestStart = Clock::time_point();
    requestOutcome = "";
    log (line);
}

int HighscoreServer::bind()
{
    const auto port = settings.port == 0 ? http->bind_to_any_port (settings.host)
                                         : (http->bind_to_port (settings.host, settings.port) ? settings.port : -1);

    if (port >= 0)
        http->widenBacklog();

    return port;
}

bool HighscoreServer::run()
{
    return http->listen_after_bind();
}

void HighscoreServer::stop()
{
    http->stopConnections();
    http->stop();
}

bool HighscoreServer::isRunning() const
{
    return http->is_running();
}
