#pragma once

#include "WebBridgeProtocol.h"

#if JUCE_MAJOR_VERSION < 8

#include <cstddef>
#include <functional>
#include <memory>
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
    script injected at the start of their head. The provider runs on the server's threads. */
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

private:
    void answer (const std::string& target, const std::string& host, std::string& body, std::string& mimeType,
                 int& status) const;

    const std::string token;
    const Provider provider;
    const std::string allowedOrigin;
    const std::string scriptElement;
    std::unique_ptr<httplib::Server> http;
    int port = -1;
    std::thread listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackResourceServer)
};
} // namespace webbridge

#endif
