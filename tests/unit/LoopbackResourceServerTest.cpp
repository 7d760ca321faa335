#include <gtest/gtest.h>

#include "compat/LoopbackResourceServer.h"

#if JUCE_MAJOR_VERSION < 8

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
using Server = webbridge::LoopbackResourceServer;

struct Reply
{
    int status = 0;
    juce::String head;
    std::string body;
};

/** One raw HTTP/1.1 request, so the test controls every header and byte, the Host line included. */
Reply request (int port, const std::string& method, const std::string& target, const std::string& host)
{
    juce::StreamingSocket socket;

    if (!socket.connect ("127.0.0.1", port, 2000))
        return {};

    // Connection: close matters here, as the read loop below goes on until the connection ends;
    // the blank line closes the request, which has no body.
    const auto text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    socket.write (text.data(), (int) text.size());

    std::string response;
    char buffer[4096];

    // Each read waits until the buffer is full or the connection ends, so a short reply arrives in
    // one piece of up to 4096 bytes.
    for (int n; (n = socket.read (buffer, (int) sizeof (buffer), true)) > 0;)
        response.append (buffer, (size_t) n);

    const auto split = response.find ("\r\n\r\n");
    Reply reply;
    reply.head = juce::String (response.substr (0, split));
    reply.body = split == std::string::npos ? std::string() : response.substr (split + 4);
    // The status is the number after the first space: "HTTP/1.1 404 Not Found" leaves "404 Not
    // Found", which reads as 404. An empty head gives 0.
    reply.status = reply.head.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    return reply;
}

Reply request (int port, const juce::String& method, const juce::String& target, const juce::String& host)
{
    return request (port, method.toStdString(), target.toStdString(), host.toStdString());
}

/** A provider that answers two paths and records every path it was asked for. */
struct Fixture
{
    Fixture()
        : server (
              token,
              [this] (const juce::String& path) -> std::optional<Server::Answer>
              {
                  {
                      const std::scoped_lock lock (mutex);
                      asked.add (path);
                  }

                  // The query is cut off just for choosing the answer; the record above keeps it,
                  // so /lib.js?v=2 is answered as /lib.js and still recorded in full.
                  const auto page = path.upToFirstOccurrenceOf ("?", false, false);

                  if (page == "/")
                      return bytes ("<!DOCTYPE html><html><head><script src=\"lib.js\"></script>", "text/html");

                  if (page == "/lib.js")
                      return bytes ("var lib = 1;", "text/javascript");

                  return std::nullopt;
              },
              {}, "window.__BOOT__ = 1;")
    {
    }

    static Server::Answer bytes (const char* text, const char* mimeType)
    {
        const auto* begin = reinterpret_cast<const std::byte*> (text);
        return { std::vector<std::byte> (begin, begin + std::strlen (text)), mimeType };
    }

    juce::String host() const { return "127.0.0.1:" + juce::String (server.getPort()); }

    juce::StringArray askedPaths()
    {
        const std::scoped_lock lock (mutex);
        return asked;
    }

    const juce::String token { "00112233445566778899aabbccddeeff" };
    std::mutex mutex;
    juce::StringArray asked;
    // Declared last because it is built from token and its provider uses mutex and asked: it must
    // be constructed after them and destroyed before them.
    Server server;
};
} // namespace

TEST (LoopbackResourceServer, ServesTheProviderUnderTheTokenOnLoopbackOnly)
{
    Fixture f;
    ASSERT_TRUE (f.server.isListening());
    EXPECT_EQ (f.server.getRootUrl(), "http://" + f.host() + "/" + f.token + "/");

    const auto page = request (f.server.getPort(), "GET", "/" + f.token + "/", f.host());
    EXPECT_EQ (page.status, 200);
    EXPECT_TRUE (page.head.containsIgnoreCase ("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE (page.head.containsIgnoreCase ("Cache-Control: no-store"));
    EXPECT_FALSE (page.head.containsIgnoreCase ("Access-Control-Allow-Origin"));
    // The boot script is inserted straight after the head tag, ahead of lib.js, so the page's own
    // scripts already find what it sets.
    EXPECT_EQ (page.body,
               "<!DOCTYPE html><html><head><script>window.__BOOT__ = 1;</script><script src=\"lib.js\"></script>");

    const auto library = request (f.server.getPort(), "GET", "/" + f.token + "/lib.js?v=2", f.host());
    EXPECT_EQ (library.status, 200);
    EXPECT_TRUE (library.head.containsIgnoreCase ("Content-Type: text/javascript"));
    EXPECT_EQ (library.body, "var lib = 1;") << "only HTML gets the script";

    EXPECT_EQ (f.askedPaths().joinIntoString (" "), "/ /lib.js?v=2");
}

TEST (LoopbackResourceServer, RefusesEveryRequestWithoutTokenOrWithAForeignHost)
{
    Fixture f;
    ASSERT_TRUE (f.server.isListening());
    const auto t = f.token;
    // The token starts with 0, so this differs from it in the first character alone and keeps its
    // length.
    const auto other = juce::String ("f") + t.substring (1);

    struct Case
    {
        juce::String method, target, host;
        int status;
    };

    const Case cases[] {
        { "GET", "/", f.host(), 404 },
        { "GET", "/lib.js", f.host(), 404 },
        { "GET", "/" + other + "/", f.host(), 404 },
        { "GET", "/" + t.substring (0, 31) + "/", f.host(), 404 },
        { "GET", "/" + t, f.host(), 404 },
        { "GET", "/" + t + "/", "localhost:" + juce::String (f.server.getPort()), 403 },
        { "GET", "/" + t + "/", "attacker.example:" + juce::String (f.server.getPort()), 403 },
        { "GET", "/" + t + "/", "127.0.0.1", 403 },
        { "GET", "/" + t + "/missing.js", f.host(), 404 },
        { "POST", "/" + t + "/", f.host(), 400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method + " " + c.target + " Host: " + c.host);
        const auto reply = request (f.server.getPort(), c.method, c.target, c.host);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_TRUE (reply.body.find ("lib") == std::string::npos);
    }

    // Only the last-but-one case reached the provider: a request with token and host it cannot answer.
    EXPECT_EQ (f.askedPaths().joinIntoString (" "), "/missing.js");
}

TEST (LoopbackResourceServer, AnswersNotFoundToAPathThatIsNotUtf8)
{
    Fixture f;
    ASSERT_TRUE (f.server.isListening());

    // Found by fuzzing: bytes that are not UTF-8 once made the path read past its end.
    const std::string path = "/\xff\xffWWW\xff\xffpm\xff\xff\x87i?\xfe";
    // The path goes out as raw bytes behind a valid token and host, so the 404 can only come from
    // the path itself.
    const auto reply =
        request (f.server.getPort(), std::string ("GET"), "/" + f.token.toStdString() + path, f.host().toStdString());

    EXPECT_EQ (reply.status, 404);
    EXPECT_TRUE (f.askedPaths().isEmpty());
}

TEST (LoopbackResourceServer, HandsPostedScriptsToThePageInOrderOnceEach)
{
    Fixture f;
    ASSERT_TRUE (f.server.isListening());
    const auto scripts = "/" + f.token + "/" + webbridge::scriptsPath;
    // The argument is the number of the last script the caller already has: 0 asks for everything
    // kept, 2 for number 3 onwards.
    const auto ask = [&] (const juce::String& after)
    { return request (f.server.getPort(), "GET", scripts + "?after=" + after, f.host()); };

    f.server.postScript ("one()");
    f.server.postScript ("two()");
    const auto first = ask ("0");
    EXPECT_EQ (first.status, 200);
    EXPECT_TRUE (first.head.containsIgnoreCase ("Content-Type: application/json"));
    EXPECT_EQ (first.body, R"x([[1,"one()"],[2,"two()"]])x");

    // With nothing new the request stays open until a script is posted.
    std::atomic<bool> answered { false };
    // Written by the page thread without a lock, so it may be read only after join; answered is
    // atomic because it is read while that thread still runs.
    Reply waiting;
    std::thread page (
        [&]
        {
            waiting = ask ("2");
            answered = true;
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (answered.load()) << "an empty answer makes the page ask again and again";
    f.server.postScript ("three()");
    page.join();
    EXPECT_EQ (waiting.body, R"x([[3,"three()"]])x") << "what the page has run is not sent again";

    // A new document must not run what was posted for the one before it.
    f.server.postScript ("four()");
    f.server.forgetScripts();
    f.server.postScript ("five()");
    // Numbers are not reset by forgetScripts: four() used up 4 and was dropped, so even a request
    // from 0 gets just number 5.
    EXPECT_EQ (ask ("0").body, R"x([[5,"five()"]])x");
    EXPECT_TRUE (f.askedPaths().isEmpty()) << "the scripts path never reaches the provider";
}

TEST (LoopbackResourceServer, StopsWhileThePageWaitsForScripts)
{
    const juce::String token { "abcd" };
    auto server = std::make_unique<Server> (
        token, [] (const juce::String&) { return std::optional<Server::Answer>(); }, juce::String(), juce::String());
    // Fetched beforehand, so that the page thread never touches the server object that is about to
    // be destroyed.
    const auto port = server->getPort();

    Reply waiting;
    std::thread page (
        [&]
        {
            waiting = request (port, "GET", "/abcd/" + juce::String (webbridge::scriptsPath) + "?after=0",
                               "127.0.0.1:" + juce::String (port));
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    // The time covers both the destructor and the page's reply, so staying under scriptWaitMs
    // shows that the wait was cut short and did not simply run out.
    const auto before = juce::Time::getMillisecondCounter();
    server.reset();
    page.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, (juce::uint32) Server::scriptWaitMs)
        << "the open request held the view's destruction";
    // The waiting page still gets a well-formed empty list, not a broken connection.
    EXPECT_EQ (waiting.body, "[]");
}

TEST (LoopbackResourceServer, NamesTheAllowedOriginAndStopsCleanly)
{
    std::atomic<int> calls { 0 };
    auto server = std::make_unique<Server> (
        "abcd",
        [&] (const juce::String&) -> std::optional<Server::Answer>
        {
            ++calls;
            return Fixture::bytes ("{}", "application/json");
        },
        "https://game.example", juce::String());

    const auto port = server->getPort();
    const auto reply = request (port, "GET", "/abcd/data", "127.0.0.1:" + juce::String (port));
    EXPECT_EQ (reply.status, 200);
    EXPECT_TRUE (reply.head.contains ("Access-Control-Allow-Origin: https://game.example"));

    server.reset();
    juce::StreamingSocket socket;
    EXPECT_FALSE (socket.connect ("127.0.0.1", port, 500)) << "nothing listens after the view is gone";
    EXPECT_EQ (calls.load(), 1);
}

#endif
