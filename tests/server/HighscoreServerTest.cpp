// The server's stop, its tickets and its answers to a stored entry, against a store whose entries
// complete only when a test says so and whose reads fail or hang on demand.
#include "HighscoreServer.h"
#include "HighscoreStore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Stands in for the database so that a test decides when and how each call ends. add() only parks
// the completion it is given, nextEntry() hands it to the test, and calling it there delivers the
// outcome. Reads pass through a gate that holdReads() closes and opens. One mutex and one
// condition variable serve both the queue and the gate.
class FakeStore final : public HighscoreStore
{
public:
    // Blocks or throws as the test has set it, otherwise gives an empty list, which the server
    // still answers with 200.
    std::vector<ListedEntry> topEntries (std::int64_t, std::int64_t) override
    {
        read();
        return {};
    }

    std::vector<std::int64_t> tiers() override
    {
        read();
        return {};
    }

    void add (highscore::Submission, Completion done) override
    {
        // Thrown before anything is queued, so nextEntry() finds no completion for such an entry.
        if (throwOnAdd)
            throw std::runtime_error ("not a store error");

        const std::scoped_lock guard (lock);
        waiting.push_back (std::move (done));
        // Wakes everyone, because held reads wait on the same condition variable: a single wake-up
        // could go to a read that just sleeps on, and nextEntry() would miss the entry.
        changed.notify_all();
    }

    bool remove (std::int64_t) override { return false; }
    std::vector<Entrant> contestEntrants (std::int64_t) override { return {}; }
    void lookForChangesElsewhere() override {}

    /** The completion of the oldest entry handed in and not yet taken; waits up to 5 s for one. */
    Completion nextEntry()
    {
        std::unique_lock guard (lock);
        changed.wait_for (guard, 5s, [this] { return !waiting.empty(); });

        // After the timeout the empty completion lets the test fail at its ASSERT_TRUE instead of
        // hanging.
        if (waiting.empty())
            return {};

        auto done = std::move (waiting.front());
        waiting.pop_front();
        return done;
    }

    void holdReads (bool hold)
    {
        {
            // Changed under the lock, so that a read cannot test the flag, miss the notification
            // and then sleep for good.
            const std::scoped_lock guard (lock);
            readsHeld = hold;
        }

        changed.notify_all();
    }

    // Atomic because the test sets both flags while server threads may be reading them, throwOnAdd
    // even outside the lock.
    std::atomic<bool> failReads { false };
    std::atomic<bool> throwOnAdd { false };

private:
    void read()
    {
        std::unique_lock guard (lock);
        // Has no time limit: a read stays here until holdReads (false).
        changed.wait (guard, [this] { return !readsHeld; });

        // Checked after the gate, so a read that was held also fails if the flag was set
        // meanwhile.
        if (failReads)
            throw highscore::StoreError ("the fake database is away");
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Completion> waiting;
    bool readsHeld = false;
};

/** One kept-alive HTTP/1.1 connection; each call sends one request and reads its whole answer. */
class Client
{
public:
    struct Answer
    {
        // Stays 0 when no complete head arrived before the connection closed or the receive timed
        // out.
        int status = 0;
        std::string head;
        std::string body;
        double ms = 0;
    };

    explicit Client (int port)
        : socket (::socket (AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<std::uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Limits each recv to 10 s, so a server that never answers gives status 0 rather than a
        // hanging test.
        timeval wait { 10, 0 };
        ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));
        connected = ::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~Client() { ::close (socket); }

    Client (const Client&) = delete;
    Client& operator= (const Client&) = delete;

    Answer get (const std::string& query)
    {
        return ask ("GET /quirlo/highscore.php" + query + " HTTP/1.1\r\nHost: t\r\n\r\n");
    }

    Answer options() { return ask ("OPTIONS /quirlo/highscore.php HTTP/1.1\r\nHost: t\r\n\r\n"); }

    // The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
    Answer post (const std::string& firstname = "Anna")
    {
        const auto body = R"({"firstname":")" + firstname +
                          R"(","lastname":"Berger","address":"","contest":false,"throws":9,"credits":200,"tier":200})";
        return ask (
            "POST /quirlo/highscore.php HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string (body.size()) + "\r\n\r\n" + body);
    }

    /** Sends without reading: the answer is read by answer(). */
    void send (const std::string& raw)
    {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the whole test program.
        [[maybe_unused]] const auto sent = ::send (socket, raw.data(), raw.size(), MSG_NOSIGNAL);
    }

    // Sends an entry without waiting for its answer; the returned Answer is empty. The clock
    // starts here, so the ms of the later answer() covers the whole wait.
    Answer postLater (const std::string& firstname = "Anna")
    {
        const auto body = R"({"firstname":")" + firstname +
                          R"(","lastname":"Berger","address":"","contest":false,"throws":9,"credits":200,"tier":200})";
        started = Clock::now();
        send ("POST /quirlo/highscore.php HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string (body.size()) + "\r\n\r\n" + body);
        return {};
    }

    Answer answer()
    {
        Answer a;

        while (buffer.find ("\r\n\r\n") == std::string::npos && receive())
        {
        }

        const auto headEnd = buffer.find ("\r\n\r\n");

        if (headEnd == std::string::npos)
            return a;

        a.head = buffer.substr (0, headEnd);
        // The status follows the nine characters of "HTTP/1.1 ".
        a.status = std::stoi (a.head.substr (9, 3));
        const auto lengthAt = a.head.find ("Content-Length: ");
        // An answer without the header, such as a 204, counts as having no body. The number starts
        // 16 characters on, after "Content-Length: ", and stoul stops at the line's end.
        const auto length = lengthAt == std::string::npos ? 0 : std::stoul (a.head.substr (lengthAt + 16));

        // The 4 is the blank line after the head: with headEnd 120 and length 50, it reads on
        // until 174 bytes are there.
        while (buffer.size() < headEnd + 4 + length && receive())
        {
        }

        a.body = buffer.substr (headEnd + 4, length);
        // Removes just this answer, so bytes already received beyond it stay for the next call on
        // the same connection.
        buffer.erase (0, headEnd + 4 + length);
        a.ms = std::chrono::duration<double, std::milli> (Clock::now() - started).count();
        return a;
    }

    bool connected = false;

private:
    Answer ask (const std::string& raw)
    {
        started = Clock::now();
        send (raw);
        return answer();
    }

    bool receive()
    {
        char chunk[4096];
        const auto got = ::recv (socket, chunk, sizeof (chunk), 0);

        // 0 means the server closed the connection, a negative value an error or the timeout.
        if (got <= 0)
            return false;

        buffer.append (chunk, static_cast<std::size_t> (got));
        return true;
    }

    int socket;
    std::string buffer;
    Clock::time_point started = Clock::now();
};

class ServerUnderTest : public ::testing::Test
{
protected:
    void start (std::chrono::milliseconds entryDeadline = 10s)
    {
        HighscoreServer::Settings settings;
        // Port 0 lets the system pick a free one, which bind() returns.
        settings.port = 0;
        settings.threads = 2;
        settings.listWait = 200ms;
        settings.entryDeadline = entryDeadline;
        server = std::make_unique<HighscoreServer> (store, settings, [] (std::string_view) {});
        port = server->bind();
        // A failure here leaves start() before running is set, and TearDown() then skips the stop.
        ASSERT_GT (port, 0);
        running = std::async (std::launch::async, [this] { return server->run(); });

        while (!server->isRunning())
            std::this_thread::sleep_for (1ms);
    }

    /** Stops the server and tells how long run() took to return. */
    double stop()
    {
        // Measured from this call, even if the test has already called server->stop() itself.
        const auto begun = Clock::now();
        server->stop();
        EXPECT_EQ (running.wait_for (10s), std::future_status::ready) << "run() never returned";
        // get() also makes the future invalid, so TearDown() does not stop the server a second
        // time.
        EXPECT_TRUE (running.get());
        return std::chrono::duration<double> (Clock::now() - begun).count();
    }

    void TearDown() override
    {
        if (running.valid())
            stop();

        store.holdReads (false);
    }

    // Destroyed in reverse order: the future first, which waits for run() to return, then the
    // server, and last the store it refers to.
    FakeStore store;
    std::unique_ptr<HighscoreServer> server;
    int port = 0;
    std::future<bool> running;
};

// Compared as text, so it must match the server's wording exactly. The tests below expect it with
// status 200.
constexpr const char* tryLater = "Der Eintrag konnte nicht gespeichert werden. Bitte versuch es später noch einmal.";

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

TEST_F (ServerUnderTest, AStopTellsKeptAliveConnectionsToGoAndStillAnswersTheEntryUnderWay)
{
    start();
    Client entering (port), keptAlive (port);
    ASSERT_EQ (keptAlive.options().status, 204);
    entering.postLater();
    // Returns once the entry has reached the store, so the stop below falls while it is under way.
    const auto done = store.nextEntry();
    ASSERT_TRUE (done);

    server->stop();
    // Gives the stop time to take effect before the idle connection sends its next request.
    std::this_thread::sleep_for (100ms);
    const auto told = keptAlive.post ("Danach");
    EXPECT_EQ (told.status, 503);
    EXPECT_TRUE (contains (told.head, "Connection: close")) << told.head;
    EXPECT_TRUE (contains (told.head, "Retry-After: ")) << told.head;
    EXPECT_TRUE (contains (told.body, "neu gestartet")) << told.body;

    done (HighscoreStore::Added { 7, 1 });
    const auto stored = entering.answer();
    EXPECT_EQ (stored.status, 200);
    EXPECT_TRUE (contains (stored.body, R"("ok":true)")) << stored.body;
    EXPECT_TRUE (contains (stored.body, R"("id":7)")) << stored.body;
    EXPECT_LT (stop(), 5.0);
}

TEST_F (ServerUnderTest, AStopWithAnEntryTheStoreNeverAnswersRefusesItAndEndsWithinFiveSeconds)
{
    start();
    Client entering (port);
    entering.postLater();
    const auto done = store.nextEntry();
    ASSERT_TRUE (done);

    server->stop();
    // The completion has not been called yet, so this answer cannot come from the store.
    const auto refused = entering.answer();
    EXPECT_EQ (refused.status, 200);
    EXPECT_TRUE (contains (refused.body, tryLater)) << refused.body;
    EXPECT_LT (stop(), 5.0);

    // The store answers after all, long after the server let go: nothing is touched.
    done (HighscoreStore::Added { 1, 1 });
}

TEST_F (ServerUnderTest, AnOutcomeThatComesAfterItsDeadlineNeverReachesTheNextRequest)
{
    start (300ms);
    Client entering (port);
    const auto late = entering.post ("Erste");
    // post() has already returned with the refusal, but the first completion is still queued and
    // is taken here, before the second entry is sent.
    const auto firstDone = store.nextEntry();
    EXPECT_TRUE (contains (late.body, tryLater)) << late.body;
    // A little under the 300 ms deadline to allow for coarse timing, yet far above an immediate
    // refusal.
    EXPECT_GE (late.ms, 250);

    // The next entry on the same connection may well get the same request memory.
    entering.postLater ("Zweite");
    const auto secondDone = store.nextEntry();
    ASSERT_TRUE (firstDone && secondDone);
    // The two outcomes are opposites on purpose: if the late success reached the second request,
    // its answer would not be the refusal.
    firstDone (HighscoreStore::Added { 1, 1 });
    secondDone (highscore::StoreError ("full"));
    const auto second = entering.answer();
    EXPECT_TRUE (contains (second.body, tryLater)) << "the first entry's outcome went to the second: " << second.body;
}

TEST_F (ServerUnderTest, AStoredEntryIsAnsweredOkWithItsPlaceEvenWhenItsListCannotBeRead)
{
    start();
    store.failReads = true;
    Client entering (port);
    entering.postLater();
    // The first number comes back as the id, the second as the rank.
    store.nextEntry() (HighscoreStore::Added { 42, 3 });
    const auto stored = entering.answer();
    EXPECT_EQ (stored.status, 200);
    EXPECT_TRUE (contains (stored.body, R"("ok":true,"tier":200,"rank":3,"id":42)")) << stored.body;
    // Reading the list throws here, so this row has to be built from the submitted entry and its
    // outcome.
    EXPECT_TRUE (contains (stored.body, R"("id":42,"rank":3,"firstname":"Anna")")) << stored.body;
}

TEST_F (ServerUnderTest, AnyExceptionFromTheStoreCompletesTheEntry)
{
    start();
    store.throwOnAdd = true;
    Client entering (port);
    const auto refused = entering.post();
    EXPECT_EQ (refused.status, 200);
    EXPECT_TRUE (contains (refused.body, tryLater)) << refused.body;
}

TEST_F (ServerUnderTest, AStuckStoreLeavesKeptListsAndPreflightsAnsweredAndMissesRefusedWithRetryAfter)
{
    start();
    Client client (port);
    // Fetched while reads still work, so that the server has this list to keep; tier 400 has not
    // been asked for yet.
    ASSERT_EQ (client.get ("?action=list&tier=200").status, 200);
    store.holdReads (true);

    const auto missed = client.get ("?action=list&tier=400");
    EXPECT_EQ (missed.status, 503);
    EXPECT_TRUE (contains (missed.head, "Retry-After: 1")) << missed.head;
    EXPECT_TRUE (contains (missed.body, "wird gerade geladen")) << missed.body;
    EXPECT_LT (missed.ms, 2000);

    // Many more rounds than the server's two threads, so requests that each tied one up would soon
    // exhaust them.
    for (int i = 0; i < 20; ++i)
    {
        const auto kept = client.get ("?action=list&tier=200");
        EXPECT_EQ (kept.status, 200);
        EXPECT_LT (kept.ms, 1000);
        EXPECT_EQ (client.options().status, 204);
    }

    store.holdReads (false);
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (client.get ("?action=list&tier=400").status, 200);
}
} // namespace
