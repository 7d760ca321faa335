#include "LoopbackResourceServer.h"

#if JUCE_MAJOR_VERSION < 8

#include <httplib.h>

#include <algorithm>
#include <string_view>

namespace webbridge
{
namespace
{
    constexpr const char* loopbackAddress = "127.0.0.1";

    bool isHtml (const juce::String& mimeType)
    {
        return mimeType.trim().startsWithIgnoreCase ("text/html");
    }

    std::string contentTypeFor (const juce::String& mimeType)
    {
        // The bootstrap script written into HTML is UTF-8, whatever the page declares further down.
        if (isHtml (mimeType) && !mimeType.containsIgnoreCase ("charset"))
            return (mimeType.trim() + "; charset=utf-8").toStdString();

        return mimeType.isEmpty() ? std::string ("application/octet-stream") : mimeType.toStdString();
    }
} // namespace

LoopbackResourceServer::LoopbackResourceServer (const juce::String& tokenToUse, Provider providerToUse,
                                                const juce::String& allowedOriginToUse,
                                                const juce::String& documentScript)
    : token (tokenToUse.toStdString())
    , provider (std::move (providerToUse))
    , allowedOrigin (allowedOriginToUse.toStdString())
    , scriptElement ("<script>" + documentScript.toStdString() + "</script>")
    , http (std::make_unique<httplib::Server>())
{
    // One worker is held by the page's open request for scripts; the others serve resources.
    http->new_task_queue = [] { return new httplib::ThreadPool (4); };
    // No address reuse: nobody else may bind our port beside us.
    http->set_socket_options ([] (socket_t) {});
    http->set_read_timeout (5, 0);
    http->set_write_timeout (5, 0);
    http->set_keep_alive_timeout (5);
    http->set_payload_max_length (64 * 1024);

    http->Get (".*",
               [this] (const httplib::Request& request, httplib::Response& response)
               {
                   auto reply = answer (request.target, request.get_header_value ("Host"));
                   response.status = reply.status;

                   if (reply.status == 200)
                   {
                       response.set_header ("Cache-Control", "no-store");
                       response.set_header ("X-Content-Type-Options", "nosniff");
                       response.set_header ("Referrer-Policy", "same-origin");

                       if (!allowedOrigin.empty())
                           response.set_header ("Access-Control-Allow-Origin", allowedOrigin);

                       response.set_content (std::move (reply.body), reply.mimeType.c_str());
                   }
               });

    port = http->bind_to_any_port (loopbackAddress);

    if (port <= 0)
    {
        port = -1;
        return;
    }

    listener = std::thread ([this] { http->listen_after_bind(); });

    // stop() does nothing until the loop runs, so make sure it does before anyone can stop it.
    for (int i = 0; i < 2000 && !http->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

LoopbackResourceServer::~LoopbackResourceServer()
{
    {
        // The server waits for every request being answered, the page's open one included.
        const std::scoped_lock lock (scriptsLock);
        stopping = true;
    }
    scriptsPosted.notify_all();

    if (listener.joinable())
    {
        http->stop();
        listener.join();
    }
}

juce::String LoopbackResourceServer::getRootUrl() const
{
    return juce::String ("http://") + loopbackAddress + ":" + juce::String (port) + "/" + juce::String (token) + "/";
}

void LoopbackResourceServer::postScript (const juce::String& code)
{
    {
        const std::scoped_lock lock (scriptsLock);
        scripts.emplace_back (++lastScript, code);

        // A page that stopped asking must not make us hoard scripts for ever.
        constexpr size_t maxWaitingScripts = 256;
        while (scripts.size() > maxWaitingScripts)
            scripts.pop_front();
    }
    scriptsPosted.notify_all();
}

void LoopbackResourceServer::forgetScripts()
{
    const std::scoped_lock lock (scriptsLock);
    scripts.clear();
}

LoopbackResourceServer::Reply LoopbackResourceServer::answer (const std::string& target, const std::string& host)
{
    const auto expectedHost = std::string (loopbackAddress) + ":" + std::to_string (port);

    if (host != expectedHost)
        return { 403, {}, {} };

    const auto prefixLength = token.size() + 2; // "/<token>/"

    if (target.size() < prefixLength || target[0] != '/' || target[prefixLength - 1] != '/' ||
        !tokensMatch (token, target.substr (1, token.size())))
        return {};

    const auto path = target.substr (prefixLength - 1);
    const auto afterSlash = std::string_view (path).substr (1); // the path starts with the '/' checked above
    const std::string_view scriptsName (scriptsPath);

    if (afterSlash.starts_with (scriptsName) &&
        (afterSlash.size() == scriptsName.size() || afterSlash[scriptsName.size()] == '?'))
        return answerScripts (path.substr (1 + scriptsName.size()));

    return answerResource (path);
}

LoopbackResourceServer::Reply LoopbackResourceServer::answerResource (const std::string& path) const
{
    // juce::String keeps malformed UTF-8 as it is and later reads past its end; such a path names
    // nothing we serve anyway.
    if (!juce::CharPointer_UTF8::isValidString (path.c_str(), (int) path.size()))
        return {};

    const auto resource =
        provider != nullptr ? provider (juce::String::fromUTF8 (path.c_str(), (int) path.size())) : std::nullopt;

    if (!resource.has_value())
        return {};

    Reply reply { 200, {}, {} };
    reply.body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());

    if (isHtml (resource->mimeType))
        reply.body = injectIntoDocument (reply.body, scriptElement);

    reply.mimeType = contentTypeFor (resource->mimeType);
    return reply;
}

LoopbackResourceServer::Reply LoopbackResourceServer::answerScripts (const std::string& query)
{
    // "?after=<n>": the last script the page has run.
    constexpr std::string_view afterParameter = "?after=";
    const auto after = query.compare (0, afterParameter.size(), afterParameter) == 0
                           ? juce::String (query.substr (afterParameter.size())).getLargeIntValue()
                           : juce::int64 { 0 };

    std::vector<std::pair<juce::int64, juce::String>> due;
    std::unique_lock lock (scriptsLock);

    const auto hasDue = [&]
    { return stopping || std::any_of (scripts.begin(), scripts.end(), [after] (auto& s) { return s.first > after; }); };

    scriptsPosted.wait_for (lock, std::chrono::milliseconds (scriptWaitMs), hasDue);

    // What the page has run needs no keeping.
    while (!scripts.empty() && scripts.front().first <= after)
        scripts.pop_front();

    due.assign (scripts.begin(), scripts.end());
    lock.unlock();

    return { 200, makeScriptsAnswer (due).toStdString(), "application/json" };
}
} // namespace webbridge

#endif
