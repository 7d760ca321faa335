#pragma once

#include "WebBridgeProtocol.h"

#if JUCE_MAJOR_VERSION < 8

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib
{
class Server;
}

namespace webbridge
{
/** Serves one web view's resources over HTTP on the loopback interface, because JUCE 7 cannot
    answer a page's requests itself. Every request is answered by the provider alone; nothing
    is cached. Only our own page can use it: it listens on 127.0.0.1 at a port the system
    picks, every path must begin with the view's secret token, and the Host header must name
    exactly that address, which defeats DNS rebinding. HTML answers get the bridge's bootstrap
    script injected at the start of their head. The provider runs on the server's threads.

    It also carries scripts from the native side to the page: the page keeps one request to the
    scripts path open, and the server answers it as soon as a script is posted. (JUCE 7 has no
    way to run script in a page it serves from a loopback address.) */
class LoopbackResourceServer
{
public:
    struct Answer
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using Provider = std::function<std::optional<Answer> (const juce::String& path)>;

    /** Starts listening at once; isListening() says whether that worked. */
    LoopbackResourceServer (const juce::String& token, Provider provider, const juce::String& allowedOrigin,
                            const juce::String& documentScript);

    /** Stops listening and waits for every request being answered. */
    ~LoopbackResourceServer();

    bool isListening() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** http://127.0.0.1:<port>/<token>/ */
    juce::String getRootUrl() const;

    /** Queues code for the page to run, in the order posted. Any thread. */
    void postScript (const juce::String& code);

    /** Drops the scripts the page has not fetched yet: they were meant for a document that is
        being replaced. */
    void forgetScripts();

    /** How long a request for scripts is held open when there are none. */
    static constexpr int scriptWaitMs = 15000;

private:
    struct Reply
    {
        int status = 404;
        std::string body, mimeType;
    };

    Reply answer (const std::string& target, const std::string& host);
    Reply answerResource (const std::string& path) const;
    Reply answerScripts (const std::string& query);

    const std::string token;
    const Provider provider;
    const std::string allowedOrigin;
    const std::string scriptElement;
    std::mutex scriptsLock;
    std::condition_variable scriptsPosted;
    std::deque<std::pair<juce::int64, juce::String>> scripts;
    juce::int64 lastScript = 0;
    bool stopping = false;
    std::unique_ptr<httplib::Server> http;
    int port = -1;
    std::thread listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackResourceServer)
};
} // namespace webbridge

#endif
