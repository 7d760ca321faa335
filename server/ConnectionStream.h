#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <httplib.h>

/**
    One client connection as httplib reads and writes it, with the limits that keep a client from
    holding a worker thread: a request must arrive whole before its deadline however slowly its bytes
    trickle in, it may not be larger than a set size (header lines included), and a stop of the
    server ends every wait at once.
*/
class ConnectionStream final : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        std::chrono::milliseconds requestDeadline { 10000 };
        std::chrono::milliseconds writeTimeout { 5000 };
        std::size_t maxRequestBytes = 64 * 1024;
    };

    /**
        Serves `socket` on the calling thread, which must not serve another connection meanwhile;
        `stopSignal` is a descriptor that becomes readable when the server stops.
    */
    ConnectionStream (int socket, int stopSignal, Limits limits);
    ~ConnectionStream() override;

    ConnectionStream (const ConnectionStream&) = delete;
    ConnectionStream& operator= (const ConnectionStream&) = delete;

    /** Waits up to `idle` for the first byte of the next request; false when none came or the server stops. */
    bool awaitRequest (std::chrono::milliseconds idle);

    /** Starts the deadline and the size count of a request. */
    void beginRequest();

    /** The request is read whole: its handling and the answer have no deadline of this kind. */
    void endRequestReading();

    /** Ends the connection once the current answer is sent: after a request that was not understood, the
        next bytes cannot be trusted to start a request. */
    void closeAfterAnswer();

    /** False once the connection must end: a read failed, overran its limits, or closeAfterAnswer(). */
    bool keepsOpen() const;

    /** True once the server stops. */
    bool stopping() const;

    /** The connection that the calling thread is serving, or nullptr. */
    static ConnectionStream* current();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read (char* ptr, size_t size) override;
    ssize_t write (const char* ptr, size_t size) override;
    void get_remote_ip_and_port (std::string& ip, int& port) const override;
    void get_local_ip_and_port (std::string& ip, int& port) const override;
    int socket() const override;

private:
    bool waitUntilReadable (Clock::time_point until) const;
    Clock::time_point readingUntil() const;

    const int sock;
    const int stopSignal;
    const Limits limits;
    mutable std::optional<std::pair<std::string, int>> remote;
    mutable std::optional<std::pair<std::string, int>> local;
    Clock::time_point deadline = Clock::time_point::max();
    bool keepOpen = true;
    std::size_t requestBytes = 0;

    // Bytes received but not yet read: httplib reads header lines one character at a time.
    char buffer[4096];
    std::size_t buffered = 0;
    std::size_t consumed = 0;
};
