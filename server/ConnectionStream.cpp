/*
 * Carries one connection's bytes over a socket, using poll for waits and non-blocking calls for
 * transfers. Reads are served from a small buffer that is refilled once it is used up; each wait
 * for input also watches the stop descriptor and ends at the request's deadline. The caller
 * brackets the reading of each request with beginRequest() and endRequestReading(). A failed or
 * oversized read clears a flag that is never set again, which tells the caller to end the
 * connection. The socket itself is not closed here.
 */
#include "ConnectionStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace
{
thread_local ConnectionStream* servedHere = nullptr;

using std::chrono::duration_cast;
using std::chrono::milliseconds;

int millisecondsUntil (ConnectionStream::Clock::time_point until)
{
    const auto left = duration_cast<milliseconds> (until - ConnectionStream::Clock::now()).count();
    // A moment already past gives 0, so poll only checks and returns. The upper bound of 3,600,000
    // keeps a far-off moment such as time_point::max() within an int.
    return static_cast<int> (std::clamp<long long> (left, 0, 60 * 60 * 1000));
}

void addressOf (const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    port = -1;

    if (address.ss_family == AF_INET)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&> (address);
        inet_ntop (AF_INET, &v4.sin_addr, text, sizeof (text));
        port = ntohs (v4.sin_port);
    }
    else if (address.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&> (address);
        inet_ntop (AF_INET6, &v6.sin6_addr, text, sizeof (text));
        port = ntohs (v6.sin6_port);
    }

    ip = text;
}
} // namespace

ConnectionStream::ConnectionStream (int socket, int stopSignalDescriptor, Limits connectionLimits)
    : sock (socket)
    , stopSignal (stopSignalDescriptor)
    , limits (connectionLimits)
{
    servedHere = this;
}

ConnectionStream::~ConnectionStream()
{
    servedHere = nullptr;
}

ConnectionStream* ConnectionStream::current()
{
    return servedHere;
}

bool ConnectionStream::awaitRequest (std::chrono::milliseconds idle)
{
    // Bytes left over from the previous read may already start the next request; poll would not
    // report them, since they have left the socket.
    return consumed < buffered || waitUntilReadable (Clock::now() + idle);
}

void ConnectionStream::beginRequest()
{
    deadline = Clock::now() + limits.requestDeadline;
    requestBytes = 0;
}

void ConnectionStream::endRequestReading()
{
    // The maximum time point stands for "no request being read"; readingUntil() tests for it.
    deadline = Clock::time_point::max();
}

void ConnectionStream::closeAfterAnswer()
{
    keepOpen = false;
}

bool ConnectionStream::keepsOpen() const
{
    return keepOpen;
}

bool ConnectionStream::waitUntilReadable (Clock::time_point until) const
{
    pollfd waits[2] = { { sock, POLLIN, 0 }, { stopSignal, POLLIN, 0 } };

    for (;;)
    {
        // The remaining time is worked out anew on each pass, so interrupting signals do not
        // lengthen the wait.
        const auto result = ::poll (waits, 2, millisecondsUntil (until));

        if (result < 0 && errno == EINTR)
            continue;

        // A stop wins even when bytes are waiting too. Any event on the socket counts, including a
        // hang-up or an error, so that the following recv reports it.
        return result > 0 && waits[1].revents == 0 && waits[0].revents != 0;
    }
}

bool ConnectionStream::stopping() const
{
    pollfd wait { stopSignal, POLLIN, 0 };
    return ::poll (&wait, 1, 0) > 0;
}

bool ConnectionStream::is_readable() const
{
    return consumed < buffered || waitUntilReadable (readingUntil());
}

ConnectionStream::Clock::time_point ConnectionStream::readingUntil() const
{
    // Outside a request nothing should be read; if anything is, it gets no longer than a request.
    return deadline != Clock::time_point::max() ? deadline : Clock::now() + limits.requestDeadline;
}

bool ConnectionStream::is_writable() const
{
    // After a stop an answer still goes out, but a client that does not take it is not waited for long.
    const auto timeout = stopping() ? std::min (limits.writeTimeout, milliseconds (1000)) : limits.writeTimeout;
    pollfd wait { sock, POLLOUT, 0 };

    for (;;)
    {
        const auto result = ::poll (&wait, 1, static_cast<int> (timeout.count()));

        if (result < 0 && errno == EINTR)
            continue;

        return result > 0 && (wait.revents & POLLOUT) != 0;
    }
}

ssize_t ConnectionStream::read (char* ptr, size_t size)
{
    if (consumed == buffered)
    {
        // Most reads find their bytes already there; the wait is only for those that do not.
        auto received = ::recv (sock, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (!waitUntilReadable (readingUntil()))
            {
                keepOpen = false;
                return -1;
            }

            received = ::recv (sock, buffer, sizeof (buffer), MSG_DONTWAIT);
        }

        // Zero means the peer has closed its side, so no further request can come.
        if (received <= 0)
        {
            keepOpen = false;
            return received;
        }

        buffered = static_cast<std::size_t> (received);
        consumed = 0;
    }

    const auto count = std::min (size, buffered - consumed);
    // Counted as bytes are handed out, not as they are received: when one recv brings the end of
    // one request and the start of the next, each part counts towards its own request.
    requestBytes += count;

    if (requestBytes > limits.maxRequestBytes)
    {
        keepOpen = false;
        return -1;
    }

    std::memcpy (ptr, buffer + consumed, count);
    consumed += count;
    return static_cast<ssize_t> (count);
}

ssize_t ConnectionStream::write (const char* ptr, size_t size)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // by default would end the process. Fewer bytes than asked may be sent, and the count returned
    // says how many.
    const auto sent = ::send (sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);

    if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return sent;

    if (!is_writable())
        return -1;

    return ::send (sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ConnectionStream::get_remote_ip_and_port (std::string& ip, int& port) const
{
    // Asked for on every request; the answer cannot change during a connection.
    if (!remote)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof (address);
        // Filled before the call, so a failed lookup is remembered as well, as an empty address
        // with port 0, and is not tried again.
        remote.emplace();

        if (::getpeername (sock, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            addressOf (address, remote->first, remote->second);
    }

    ip = remote->first;
    port = remote->second;
}

void ConnectionStream::get_local_ip_and_port (std::string& ip, int& port) const
{
    if (!local)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof (address);
        local.emplace();

        if (::getsockname (sock, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            addressOf (address, local->first, local->second);
    }

    ip = local->first;
    port = local->second;
}

int ConnectionStream::socket() const
{
    return sock;
}
