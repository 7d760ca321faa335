#include "HighscoreServer.h"

#include "HighscoreAnswers.h"
#include "HighscoreJson.h"
#include "HighscoreStore.h"
#include "RequestDeadlines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <microhttpd.h>

namespace
{
using highscore::json::Json;
using Clock = std::chrono::steady_clock;
using Body = std::shared_ptr<const std::string>;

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

// How long a stop waits for entries being stored (milliseconds, unless the database is stuck)
// before it refuses them and ends their connections.
constexpr auto entriesDrainLimit = std::chrono::seconds (2);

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

std::optional<std::string_view> value (MHD_Connection* connection, MHD_ValueKind kind, const char* key)
{
    if (const char* found = MHD_lookup_connection_value (connection, kind, key))
        return found;

    return std::nullopt;
}

// A declared body over the limit is refused before a byte of it is read.
bool declaresMoreThan (MHD_Connection* connection, std::size_t limit)
{
    const auto length = value (connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);

    if (!length)
        return false;

    std::size_t declared = 0;
    const auto [end, error] = std::from_chars (length->data(), length->data() + length->size(), declared);
    return error != std::errc() || end != length->data() + length->size() || declared > limit;
}

bool isBodyless (std::string_view method)
{
    return method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD || method == MHD_HTTP_METHOD_OPTIONS;
}
} // namespace

/** One request's state, from its first call to its end; owned by libmicrohttpd's request context. */
struct HighscoreServer::Request
{
    Clock::time_point started = Clock::now();
    // Both kept by libmicrohttpd until the request ends.
    std::string_view method;
    std::string_view path;
    RequestDeadlines::Connection* deadline = nullptr;
    bool headerSeen = false;
    bool tooLarge = false;
    std::string body;
    // The entry as checked, kept for the answer once the store has it.
    std::optional<highscore::Submission> entry;
    // Set by a store writer before the connection is resumed.
    std::optional<HighscoreStore::Outcome> stored;
    bool suspended = false;
};

struct HighscoreServer::Reply
{
    int status = 200;
    Body body;
    const char* outcome = "-";
    enum class Extra
    {
        none,
        preflight,
        allowedMethods,
        closeConnection
    } extra = Extra::none;

    static Reply json (int status, std::string text, const char* outcome)
    {
        return { status, std::make_shared<const std::string> (std::move (text)), outcome };
    }

    static Reply refusal (int status, const char* error)
    {
        return json (status, highscore::json::dump (Json { { "ok", false }, { "error", error } }), "refused");
    }
};

/**
    Hands the store's answers for entries back to their suspended connections, and lets a stop wait
    until every suspended connection is answered (libmicrohttpd must not be stopped with one).
    Shared with the store's completions, which may come after the server has stopped; those find
    their request gone and touch nothing.
*/
class HighscoreServer::EntryAnswers
{
public:
    /** The request's connection is being suspended until its entry is stored. */
    void expect (MHD_Connection* connection, Request& request)
    {
        const std::scoped_lock guard (lock);
        waiting.emplace (&request, connection);
        ++suspended;
    }

    void deliver (Request& request, const HighscoreStore::Outcome& outcome)
    {
        const std::scoped_lock guard (lock);
        const auto found = waiting.find (&request);

        if (found == waiting.end())
            return;

        request.stored = outcome;
        MHD_resume_connection (found->second);
        waiting.erase (found);
    }

    /** A suspended request has ended: answered, or its connection lost. */
    void ended()
    {
        {
            const std::scoped_lock guard (lock);
            --suspended;
        }

        allResumed.notify_all();
    }

    /**
        Waits up to `limit` for the entries being stored, then refuses those still waiting (they may
        yet be stored, but none is acknowledged), and returns once every answer is sent.
    */
    void close (std::chrono::milliseconds limit)
    {
        std::unique_lock guard (lock);

        if (allResumed.wait_for (guard, limit, [this] { return suspended == 0; }))
            return;

        const HighscoreStore::Outcome stopping { highscore::StoreError (
            "the server stopped before the entry was stored") };

        for (const auto& [request, connection] : waiting)
        {
            request->stored = stopping;
            MHD_resume_connection (connection);
        }

        waiting.clear();
        allResumed.wait (guard, [this] { return suspended == 0; });
    }

private:
    std::mutex lock;
    std::condition_variable allResumed;
    std::map<Request*, MHD_Connection*> waiting;
    int suspended = 0;
};

/** The functions libmicrohttpd calls, each handing over to the server given as its first argument. */
struct HighscoreServer::Callbacks
{
    static MHD_Result access (void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                              const char* upload, std::size_t* uploadSize, void** context)
    {
        auto& server = *static_cast<HighscoreServer*> (self);
        auto* request = static_cast<Request*> (*context);

        if (request == nullptr)
        {
            auto made = std::make_unique<Request>();
            const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            made->method = method;
            made->path = url;
            made->deadline = static_cast<RequestDeadlines::Connection*> (info->socket_context);
            request = made.release();
            *context = request;
        }

        try
        {
            return server.handle (connection, url, method, upload, *uploadSize, *request) ? MHD_YES : MHD_NO;
        }
        catch (const std::exception&)
        {
            return server.send (connection, *request, Reply::refusal (500, text::failed)) ? MHD_YES : MHD_NO;
        }
    }

    static void completed (void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode how)
    {
        const std::unique_ptr<Request> request (static_cast<Request*> (*context));
        *context = nullptr;
        auto& server = *static_cast<HighscoreServer*> (self);

        if (request != nullptr && request->suspended)
            server.entryAnswers->ended();

        if (request != nullptr && request->deadline != nullptr && how == MHD_REQUEST_TERMINATED_COMPLETED_OK)
            server.deadlines->awaitNext (*request->deadline);
    }

    static void connectionChanged (void* self, MHD_Connection* connection, void** socketContext,
                                   MHD_ConnectionNotificationCode code)
    {
        auto& deadlines = *static_cast<HighscoreServer*> (self)->deadlines;

        if (code == MHD_CONNECTION_NOTIFY_STARTED)
        {
            const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            *socketContext = &deadlines.opened (info->connect_fd);
        }
        else if (*socketContext != nullptr)
        {
            deadlines.closed (*static_cast<RequestDeadlines::Connection*> (*socketContext));
            *socketContext = nullptr;
        }
    }

    static void releaseBody (void* body) { const std::unique_ptr<Body> released (static_cast<Body*> (body)); }
};

int HighscoreServer::Settings::defaultThreads()
{
    return static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
}

HighscoreServer::HighscoreServer (HighscoreStore& storeToServe, Settings serverSettings, LogSink logSink)
    : store (storeToServe)
    , settings (std::move (serverSettings))
    , log (std::move (logSink))
    , answers (std::make_unique<HighscoreAnswers> (store, settings.listLimit))
    , deadlines (std::make_unique<RequestDeadlines> (settings.requestDeadline))
    , entryAnswers (std::make_shared<EntryAnswers>())
{
}

HighscoreServer::~HighscoreServer()
{
    if (daemon != nullptr)
        MHD_stop_daemon (daemon);

    if (listener >= 0)
        ::close (listener);
}

bool HighscoreServer::handle (MHD_Connection* connection, std::string_view path, std::string_view method,
                              const char* upload, std::size_t& uploadSize, Request& request)
{
    if (request.stored)
        return send (connection, request, answerStored (request));

    // The first call only shows the header: an answer queued before libmicrohttpd has looked for a
    // body ends the connection after it, and keeping connections open is what makes lists cheap.
    if (!request.headerSeen)
    {
        request.headerSeen = true;

        if (!declaresMoreThan (connection, settings.maxBodyBytes))
            return true;

        RequestDeadlines::requestRead (*request.deadline);
        auto tooLarge = Reply::refusal (413, text::tooLarge);
        tooLarge.extra = Reply::Extra::closeConnection;
        return send (connection, request, tooLarge);
    }

    if (uploadSize > 0)
        return takeBody (upload, uploadSize, request);

    RequestDeadlines::requestRead (*request.deadline);

    if (path != endpointPath)
        return send (connection, request, Reply::refusal (404, text::notFound));

    if (isBodyless (method))
        return send (connection, request, answerBodyless (connection, method));

    if (method != MHD_HTTP_METHOD_POST)
    {
        auto refused = Reply::refusal (405, text::wrongMethod);
        refused.extra = Reply::Extra::allowedMethods;
        return send (connection, request, refused);
    }

    if (request.tooLarge)
        return send (connection, request, Reply::refusal (413, text::tooLarge));

    // Only the page's own form of request: a plain form post, which any web site can make a
    // browser send without asking, carries another type.
    if (!isJson (value (connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE).value_or ("")))
        return send (connection, request, Reply::refusal (415, text::badRequest));

    const auto body = nlohmann::json::parse (request.body, nullptr, false);

    if (body.is_discarded() || !body.is_object())
        return send (connection, request, Reply::refusal (400, text::badRequest));

    auto checked = highscore::checkSubmission (body);

    if (const auto* error = std::get_if<std::string> (&checked))
        return send (connection, request, Reply::refusal (200, error->c_str()));

    request.entry = std::get<highscore::Submission> (std::move (checked));
    return storeEntry (connection, request);
}

bool HighscoreServer::takeBody (const char* upload, std::size_t& uploadSize, Request& request)
{
    // A body sent without a declared length is counted as it comes and dropped once over the limit.
    if (!request.tooLarge && request.body.size() + uploadSize <= settings.maxBodyBytes)
        request.body.append (upload, uploadSize);
    else
        request.tooLarge = true;

    uploadSize = 0;
    return true;
}

HighscoreServer::Reply HighscoreServer::answerBodyless (MHD_Connection* connection, std::string_view method)
{
    if (method == MHD_HTTP_METHOD_OPTIONS)
        return { 204, nullptr, "preflight", Reply::Extra::preflight };

    return answerGet (connection);
}

HighscoreServer::Reply HighscoreServer::answerGet (MHD_Connection* connection)
{
    const auto action = value (connection, MHD_GET_ARGUMENT_KIND, "action").value_or ("");

    try
    {
        if (action == "list")
        {
            const auto tier =
                highscore::tierFromQuery (value (connection, MHD_GET_ARGUMENT_KIND, "tier").value_or (""));

            if (!tier)
                return Reply::refusal (200, highscore::text::tierInvalid);

            return { 200, answers->list (*tier), "ok" };
        }

        if (action == "tiers")
            return { 200, answers->tiers(), "ok" };

        return Reply::refusal (400, text::unknownAction);
    }
    catch (const highscore::StoreError& e)
    {
        logStoreError (e);
        return Reply::json (503, highscore::json::dump (Json { { "ok", false }, { "error", text::listFailed } }),
                            "store-error");
    }
}

bool HighscoreServer::storeEntry (MHD_Connection* connection, Request& request)
{
    // The connection rests until the entry's batch is durable; its loop serves others meanwhile.
    entryAnswers->expect (connection, request);
    request.suspended = true;
    MHD_suspend_connection (connection);

    const auto done = [answersBack = entryAnswers, &request] (const HighscoreStore::Outcome& outcome)
    { answersBack->deliver (request, outcome); };

    try
    {
        store.add (*request.entry, done);
    }
    catch (const highscore::StoreError& e)
    {
        done (HighscoreStore::Outcome { e });
    }

    return true;
}

HighscoreServer::Reply HighscoreServer::answerStored (const Request& request)
{
    // The page shows only the error texts of answers with a success status.
    const auto failed = [this] (const highscore::StoreError& e)
    {
        logStoreError (e);
        return Reply::json (200, highscore::json::dump (Json { { "ok", false }, { "error", text::storeFailed } }),
                            "store-error");
    };

    if (const auto* error = std::get_if<highscore::StoreError> (&*request.stored))
        return failed (*error);

    try
    {
        return { 200, answers->entryAnswer (*request.entry, std::get<HighscoreStore::Added> (*request.stored)), "ok" };
    }
    catch (const highscore::StoreError& e)
    {
        return failed (e);
    }
}

bool HighscoreServer::send (MHD_Connection* connection, const Request& request, const Reply& reply)
{
    // The answer is handed over without a copy: the response holds its own reference to the text.
    auto held = std::make_unique<Body> (reply.body != nullptr ? reply.body : std::make_shared<const std::string>());
    auto* response = MHD_create_response_from_buffer_with_free_callback_cls (
        (*held)->size(), const_cast<char*> ((*held)->data()), &Callbacks::releaseBody, held.get());

    if (response == nullptr)
        return false;

    held.release();

    // Any origin may read the lists: the page comes from the plug-in's web view, never from this
    // server, and no request carries cookies or credentials.
    MHD_add_response_header (response, "Access-Control-Allow-Origin", "*");
    MHD_add_response_header (response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header (response, "X-Content-Type-Options", "nosniff");

    if (reply.body != nullptr)
        MHD_add_response_header (response, MHD_HTTP_HEADER_CONTENT_TYPE, jsonType);

    switch (reply.extra)
    {
        case Reply::Extra::preflight:
            // No Access-Control-Allow-Private-Network: no public page has a reason to reach a
            // highscore server inside somebody's private network.
            MHD_add_response_header (response, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            MHD_add_response_header (response, "Access-Control-Allow-Headers", "Content-Type");
            MHD_add_response_header (response, "Access-Control-Max-Age", "86400");
            break;
        case Reply::Extra::allowedMethods:
            MHD_add_response_header (response, MHD_HTTP_HEADER_ALLOW, "GET, POST, OPTIONS");
            break;
        case Reply::Extra::closeConnection:
            // What follows on the connection is the rest of a body nobody reads, not a request.
            MHD_add_response_header (response, MHD_HTTP_HEADER_CONNECTION, "close");
            break;
        case Reply::Extra::none:
            break;
    }

    const auto queued = MHD_queue_response (connection, static_cast<unsigned int> (reply.status), response);
    MHD_destroy_response (response);
    logRequest (connection, request, reply);
    return queued == MHD_YES;
}

void HighscoreServer::logStoreError (const highscore::StoreError& error)
{
    // The backend's message tells the operator the cause (a locked or full database, a lost
    // connection); it never holds an entry's data, but it must stay one line.
    std::string message (error.what());
    std::replace_if (
        message.begin(), message.end(), [] (char c) { return c >= 0 && c < 0x20; }, ' ');
    log (utcNow() + " store error: " + message);
}

void HighscoreServer::logRequest (MHD_Connection* connection, const Request& request, const Reply& reply)
{
    // No address, no names, no body: only what is needed to see how the service is doing.
    std::string line = utcNow() + ' ' + printable (request.method, 10) + ' ' + printable (request.path, 80);

    for (const char* key : { "action", "tier" })
        if (const auto given = value (connection, MHD_GET_ARGUMENT_KIND, key))
            line += std::string (" ") + key + '=' + printable (*given, 16);

    const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - request.started).count();

    char tail[96];
    std::snprintf (tail, sizeof (tail), " %d %s %zuB %.2fms", reply.status, reply.outcome,
                   reply.body != nullptr ? reply.body->size() : 0, static_cast<double> (micros) / 1000.0);
    line += tail;
    log (line);
}

int HighscoreServer::bind()
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;

    addrinfo* found = nullptr;

    if (::getaddrinfo (settings.host.c_str(), std::to_string (settings.port).c_str(), &hints, &found) != 0)
    {
        errno = EADDRNOTAVAIL;
        return -1;
    }

    const std::unique_ptr<addrinfo, decltype (&::freeaddrinfo)> addresses (found, &::freeaddrinfo);
    int error = EADDRNOTAVAIL;

    for (auto* address = found; address != nullptr && listener < 0; address = address->ai_next)
    {
        const int sock =
            ::socket (address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);

        if (sock < 0)
        {
            error = errno;
            continue;
        }

        // Without SO_REUSEPORT, a second server on the same port fails to bind instead of silently
        // taking half of the connections; SO_REUSEADDR only lets a restart bind at once.
        const int yes = 1;
        ::setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        if (::bind (sock, address->ai_addr, address->ai_addrlen) == 0 && ::listen (sock, SOMAXCONN) == 0)
        {
            listener = sock;
            break;
        }

        error = errno;
        ::close (sock);
    }

    if (listener < 0)
    {
        errno = error;
        return -1;
    }

    sockaddr_storage bound {};
    socklen_t length = sizeof (bound);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&bound), &length);
    const auto port = bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&> (bound).sin6_port
                                                  : reinterpret_cast<const sockaddr_in&> (bound).sin_port;
    return ntohs (port);
}

bool HighscoreServer::run()
{
    if (listener < 0)
        return false;

    // Epoll loops in a pool of threads, all accepting on the one socket; turbo skips the checks
    // and shutdown() calls a loop on a well-behaved kernel does not need.
    const unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    daemon = MHD_start_daemon (flags, 0, nullptr, nullptr, &Callbacks::access, this, MHD_OPTION_LISTEN_SOCKET, listener,
                               MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int> (std::max (1, settings.threads)),
                               MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int> (settings.keepAlive.count()),
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings.connectionMemoryBytes,
                               MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
                               &Callbacks::connectionChanged, this, MHD_OPTION_END);

    if (daemon == nullptr)
        return false;

    running = true;
    waitUntilStopped();

    // No new connections; entries being stored are answered; then every connection ends.
    if (MHD_quiesce_daemon (daemon) == listener)
    {
        ::close (listener);
        listener = -1;
    }

    entryAnswers->close (entriesDrainLimit);
    MHD_stop_daemon (daemon);
    daemon = nullptr;
    running = false;
    return true;
}

void HighscoreServer::waitUntilStopped()
{
    std::unique_lock guard (stopLock);
    stopRequested.wait (guard, [this] { return stopping; });
}

void HighscoreServer::stop()
{
    {
        const std::scoped_lock guard (stopLock);
        stopping = true;
    }

    stopRequested.notify_all();
}

bool HighscoreServer::isRunning() const
{
    return running;
}
