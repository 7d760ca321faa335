#include "LoopbackResourceServer.h"

#if JUCE_MAJOR_VERSION < 8

#include <httplib.h>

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
    // Two workers are plenty for one page; the library takes ownership of the queue.
    http->new_task_queue = [] { return new httplib::ThreadPool (2); };
    // No address reuse: nobody else may bind our port beside us.
    http->set_socket_options ([] (socket_t) {});
    http->set_read_timeout (5, 0);
    http->set_write_timeout (5, 0);
    http->set_keep_alive_timeout (5);
    http->set_payload_max_length (64 * 1024);

    http->Get (".*",
               [this] (const httplib::Request& request, httplib::Response& response)
               {
                   std::string body, mimeType;
                   int status = 404;
                   answer (request.target, request.get_header_value ("Host"), body, mimeType, status);
                   response.status = status;

                   if (status == 200)
                   {
                       response.set_header ("Cache-Control", "no-store");
                       response.set_header ("X-Content-Type-Options", "nosniff");
                       response.set_header ("Referrer-Policy", "same-origin");

                       if (!allowedOrigin.empty())
                           response.set_header ("Access-Control-Allow-Origin", allowedOrigin);

                       response.set_content (body, mimeType.c_str());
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

void LoopbackResourceServer::answer (const std::string& target, const std::string& host, std::string& body,
                                     std::string& mimeType, int& status) const
{
    const auto expectedHost = std::string (loopbackAddress) + ":" + std::to_string (port);

    if (host != expectedHost)
    {
        status = 403;
        return;
    }

    const auto prefixLength = token.size() + 2; // "/<token>/"

    if (target.size() < prefixLength || target[0] != '/' || target[prefixLength - 1] != '/' ||
        !tokensMatch (token, target.substr (1, token.size())))
    {
        status = 404;
        return;
    }

    const auto path = juce::String::fromUTF8 (target.c_str() + prefixLength - 1);
    const auto resource = provider != nullptr ? provider (path) : std::nullopt;

    if (!resource.has_value())
    {
        status = 404;
        return;
    }

    body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());

    if (isHtml (resource->mimeType))
        body = injectIntoDocument (body, scriptElement);

    mimeType = contentTypeFor (resource->mimeType);
    status = 200;
}
} // namespace webbridge

#endif
