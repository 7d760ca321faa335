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
    constexpr const char* listLoading = "Die Bestenliste wird gerade geladen. Bitte versuch es gleich noch einmal.";
    constexpr const char* restarting = "Der Server wird gerade neu gestartet. Bitte versuch es gleich noch einmal.";
    constexpr const char* failed = "Fehler";
} // namespace text

// How long a stop waits for entries being stored (milliseconds, unless the database is stuck)
// before it refuses them, and then for their answers to be sent, before it ends every connection.
constexpr auto entriesDrainLimit = std::chrono::seconds (2);
constexpr auto answersSentLimit = std::chrono::seconds (1);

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
    // Set by a store writer before the connection is resumed; none when it was resumed because the
    // entry took too long or the server stops.
    std::optional<HighscoreStore::Outcome> stored;
    // The connection was set aside at least once: the request is answered when it comes back.
    bool everSuspended = false;
    // It waited for a list being read: it is answered from memory now, whatever memory holds.
    bool listWaited = false;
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
        closeConnection,
        retryLater,
        closing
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
    The connections set aside until something arrives: an entry's outcome from the store, or a
    list being read. Each is known by a ticket, never by the address of its request, which a later
    request may reuse; whatever arrives for a ticket no longer waiting finds nothing and touches
    nothing. Nothing waits without a deadline: a watching thread brings back every connection
    whose deadline passed, and the request then answers with what it has.

    libmicrohttpd aborts when it is stopped with a connection still set aside, so a stop closes
    this first: nothing more is set aside, and after a short wait for the entries under way every
    connection comes back. Shared with the store's completions, which may come after the server
    has stopped.
*/
class HighscoreServer::Suspensions
{
public:
    using Ticket = std::uint64_t;

    Suspensions()
        : watcher ([this] { watch(); })
    {
    }

    ~Suspensions()
    {
        {
            const std::scoped_lock guard (lock);
            stopping = true;
        }

        changed.notify_all();
        watcher.join();
    }

    Suspensions (const Suspensions&) = delete;
    Suspensions& operator= (const Suspensions&) = delete;

    /** Sets the request's connection aside until resume() or `deadline`; 0, and nothing set aside, once closed. */
    Ticket suspend (MHD_Connection* connection, Request& request, Clock::time_point deadline)
    {
        const std::scoped_lock guard (lock);

        if (closed)
            return 0;

        const auto ticket = ++lastTicket;
        waiting.emplace (ticket, Waiting { connection, &request, deadline });

        if (!request.everSuspended)
        {
            request.everSuspended = true;
            ++unanswered;
        }

        MHD_suspend_connection (connection);
        return ticket;
    }

    /** Brings the ticket's connection back, if it still waits, once `fill` has seen its request. */
    template <typename Fill>
    void resume (Ticket ticket, Fill&& fill)
    {
        const std::scoped_lock guard (lock);
        const auto found = waiting.find (ticket);

        if (found == waiting.end())
            return;

        fill (*found->second.request);
        MHD_resume_connection (found->second.connection);
        waiting.erase (found);
    }

    /** A request that was set aside has ended: answered, or its connection lost. */
    void ended()
    {
        {
            const std::scoped_lock guard (lock);
            --unanswered;
        }

        changed.notify_all();
    }

    /**
        Sets nothing aside any more; waits up to `drainLimit` for the requests set aside to be
        answered, brings back those still waiting (an entry then is refused: it may yet be stored,
        but it is never acknowledged), and waits up to `sentLimit` for their answers.
    */
    void close (std::chrono::milliseconds drainLimit, std::chrono::milliseconds sentLimit)
    {
        std::unique_lock guard (lock);
        closed = true;

        if (changed.wait_for (guard, drainLimit, [this] { return unanswered == 0; }))
            return;

        resumeWhere ([] (const Waiting&) { return true; });
        changed.wait_for (guard, sentLimit, [this] { return unanswered == 0; });
    }

private:
    struct Waiting
    {
        MHD_Connection* connection;
        Request* request;
        Clock::time_point deadline;
    };

    void watch()
    {
        std::unique_lock guard (lock);

        while (!changed.wait_for (guard, std::chrono::milliseconds (50), [this] { return stopping; }))
        {
            const auto now = Clock::now();
            resumeWhere ([now] (const Waiting& w) { return w.deadline <= now; });
        }
    }

    template <typename Predicate>
    void resumeWhere (Predicate&& due)
    {
        for (auto w = waiting.begin(); w != waiting.end();)
        {
            if (!due (w->second))
            {
                ++w;
                continue;
            }

            MHD_resume_connection (w->second.connection);
            w = waiting.erase (w);
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::map<Ticket, Waiting> waiting;
    Ticket lastTicket = 0;
    int unanswered = 0;
    bool closed = false;
    bool stopping = false;
    std::thread watcher;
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

        if (request != nullptr && request->everSuspended)
            server.suspensions->ended();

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
    , answers (std::make_unique<HighscoreAnswers> (store, settings.listLimit,
                                                   [this] (const std::string& message) { logStoreError (message); }))
    , deadlines (std::make_unique<RequestDeadlines> (settings.requestDeadline))
    , suspensions (std::make_shared<Suspensions>())
{
}

HighscoreServer::~HighscoreServer()
{
    if (daemon != nullptr)
    {
        suspensions->close (std::chrono::milliseconds (0), answersSentLimit);
        MHD_stop_daemon (daemon);
    }

    if (listener >= 0)
        ::close (listener);
}

bool HighscoreServer::handle (MHD_Connection* connection, std::string_view path, std::string_view method,
                              const char* upload, std::size_t& uploadSize, Request& request)
{
    // Back from waiting for its entry's outcome or for a list: answered now, with what is known.
    if (request.everSuspended)
        return request.entry ? answerStored (connection, request) : answerGet (connection, request);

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

    // A stop has begun: a kept-alive connection (nginx keeps a few) must not bring in more work,
    // and is told to go elsewhere or come back.
    if (closing)
        return send (connection, request, closingReply());

    if (path != endpointPath)
        return send (connection, request, Reply::refusal (404, text::notFound));

    if (method == MHD_HTTP_METHOD_OPTIONS)
        return send (connection, request, { 204, nullptr, "preflight", Reply::Extra::preflight });

    if (isBodyless (method))
        return answerGet (connection, request);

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

HighscoreServer::Reply HighscoreServer::closingReply()
{
    auto reply = Reply::refusal (503, text::restarting);
    reply.outcome = "closing";
    reply.extra = Reply::Extra::closing;
    return reply;
}

bool HighscoreServer::answerGet (MHD_Connection* connection, Request& request)
{
    const auto action = value (connection, MHD_GET_ARGUMENT_KIND, "action").value_or ("");
    std::int64_t key = HighscoreAnswers::tiersKey;
    HighscoreAnswers::Found found;

    if (action == "list")
    {
        const auto tier = highscore::tierFromQuery (value (connection, MHD_GET_ARGUMENT_KIND, "tier").value_or (""));

        if (!tier)
            return send (connection, request, Reply::refusal (200, highscore::text::tierInvalid));

        key = *tier;
        found = answers->list (key);
    }
    else if (action == "tiers")
    {
        found = answers->tiers();
    }
    else
    {
        return send (connection, request, Reply::refusal (400, text::unknownAction));
    }

    // A list being read (new, or changed elsewhere) is waited for a moment, with the connection set
    // aside; past that moment the last good copy is answered, or, with none, a refusal that says
    // when to ask again.
    if (!found.current && !found.readFailing && !request.listWaited && waitForList (connection, request, key))
        return true;

    if (found.answer != nullptr)
        return send (connection, request, { 200, found.answer, found.current ? "ok" : "stale" });

    auto loading = Reply::refusal (503, text::listLoading);
    loading.outcome = "loading";
    loading.extra = Reply::Extra::retryLater;
    return send (connection, request, loading);
}

bool HighscoreServer::waitForList (MHD_Connection* connection, Request& request, std::int64_t key)
{
    request.listWaited = true;
    const auto ticket = suspensions->suspend (connection, request, Clock::now() + settings.listWait);

    if (ticket == 0)
        return false;

    const auto wake = [waiting = suspensions, ticket] { waiting->resume (ticket, [] (Request&) {}); };

    // Read meanwhile: it comes back at once.
    if (!answers->whenRead (key, wake))
        wake();

    return true;
}

bool HighscoreServer::storeEntry (MHD_Connection* connection, Request& request)
{
    // The connection rests until the entry's batch is durable; its loop serves others meanwhile.
    const auto ticket = suspensions->suspend (connection, request, Clock::now() + settings.entryDeadline);

    if (ticket == 0)
        return send (connection, request, closingReply());

    const auto done = [waiting = suspensions, ticket] (const HighscoreStore::Outcome& outcome)
    { waiting->resume (ticket, [&] (Request& r) { r.stored = outcome; }); };

    // Whatever goes wrong, the request is answered: a connection left aside would wait for ever.
    try
    {
        store.add (*request.entry, done);
    }
    catch (const highscore::StoreError& e)
    {
        done (HighscoreStore::Outcome { e });
    }
    catch (const std::exception& e)
    {
        done (HighscoreStore::Outcome { highscore::StoreError (e.what()) });
    }
    catch (...)
    {
        done (HighscoreStore::Outcome { highscore::StoreError ("the store failed without a reason") });
    }

    return true;
}

bool HighscoreServer::answerStored (MHD_Connection* connection, Request& request)
{
    // The page shows only the error texts of answers with a success status.
    const auto failed = [&] (std::string_view why)
    {
        logStoreError (why);
        return send (connection, request,
                     Reply::json (200, highscore::json::dump (Json { { "ok", false }, { "error", text::storeFailed } }),
                                  "store-error"));
    };

    if (!request.stored)
        return failed (closing ? "the server stopped before the entry was stored"
                               : "the entry was not stored within the deadline");

    if (const auto* error = std::get_if<highscore::StoreError> (&*request.stored))
        return failed (error->what());

    // Stored: from here on the answer is ok, with what is known of the list.
    const auto& added = std::get<HighscoreStore::Added> (*request.stored);
    const auto outcome = added.sentAgain ? "ok-again" : "ok";
    HighscoreAnswers::Answer answer;

    try
    {
        answer = answers->entryAnswer (*request.entry, added, request.listWaited);
    }
    catch (const std::exception& e)
    {
        logStoreError (e.what());
        answer = std::make_shared<const std::string> (highscore::json::dump (
            Json { { "ok", true }, { "tier", request.entry->tier }, { "rank", added.rank }, { "id", added.id } }));
    }

    if (answer == nullptr && waitForList (connection, request, request.entry->tier))
        return true;

    if (answer == nullptr)
        answer = answers->entryAnswer (*request.entry, added, true);

    return send (connection, request, { 200, answer, outcome });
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
        case Reply::Extra::retryLater:
            MHD_add_response_header (response, MHD_HTTP_HEADER_RETRY_AFTER, "1");
            break;
        case Reply::Extra::closing:
            MHD_add_response_header (response, MHD_HTTP_HEADER_RETRY_AFTER, "2");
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

void HighscoreServer::logStoreError (std::string_view why)
{
    // The backend's message tells the operator the cause (a locked or full database, a lost
    // connection); it never holds an entry's data, but it must stay one line.
    std::string message (why);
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

    // From now on every request is refused with "come back" and its connection closed; no new
    // connections; entries under way are answered, or refused after a short wait; then the loops
    // end. The listening socket stays open until the library has stopped, as it requires.
    closing = true;
    MHD_quiesce_daemon (daemon);
    suspensions->close (entriesDrainLimit, answersSentLimit);
    MHD_stop_daemon (daemon);
    daemon = nullptr;
    ::close (listener);
    listener = -1;

    // Nobody waits for the store any more: a read or write stuck on the database ends now.
    store.stopWaiting();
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
