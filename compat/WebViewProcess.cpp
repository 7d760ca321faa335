#include "WebViewProcess.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace webbridge
{
namespace
{
    // Where the child finds its ends of the sockets; the helper is told these numbers.
    constexpr int childInput = 3;
    constexpr int childOutput = 4;

    // How long one write may wait for a child that does not read before the channel is given up.
    constexpr int sendTimeoutMs = 2000;

    struct SocketPair
    {
        int ends[2] = { -1, -1 };

        SocketPair()
        {
            if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                ends[0] = ends[1] = -1;
        }

        ~SocketPair()
        {
            for (auto& end : ends)
                closeDescriptor (end);
        }

        bool isValid() const noexcept { return ends[0] >= 0; }

        /** Hands one end to the caller, who closes it from then on. */
        int release (int index) noexcept { return std::exchange (ends[index], -1); }

        static void closeDescriptor (int& fd) noexcept
        {
            if (fd >= 0)
                ::close (fd);
            fd = -1;
        }

        JUCE_DECLARE_NON_COPYABLE (SocketPair)
    };

    /** A copy above the child's fixed descriptors, so that moving one end into place cannot
        overwrite the other. */
    int raisedCopy (int fd) noexcept
    {
        return ::fcntl (fd, F_DUPFD_CLOEXEC, childOutput + 1);
    }

    void setSendTimeout (int fd)
    {
        timeval timeout { sendTimeoutMs / 1000, (sendTimeoutMs % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }

    pid_t spawn (const juce::File& helper, const juce::String& userAgent, int input, int output)
    {
        juce::StringArray arguments { helper.getFullPathName(), "--pages", juce::String (childInput),
                                      juce::String (childOutput) };

        if (userAgent.isNotEmpty())
            arguments.add (userAgent);

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.toRawUTF8()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, input, childInput);
        posix_spawn_file_actions_adddup2 (&actions, output, childOutput);
        posix_spawn_file_actions_addclosefrom_np (&actions, childOutput + 1);

        pid_t pid = -1;
        const auto error = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        return error == 0 ? pid : -1;
    }
} // namespace

std::unique_ptr<WebViewProcess> WebViewProcess::launch (const juce::File& helper, const juce::String& userAgent)
{
    SocketPair toChild, fromChild;

    if (!toChild.isValid() || !fromChild.isValid())
        return nullptr;

    const int input = raisedCopy (toChild.ends[1]);
    const int output = raisedCopy (fromChild.ends[1]);
    const auto pid = input >= 0 && output >= 0 ? spawn (helper, userAgent, input, output) : -1;

    for (auto fd : { input, output })
        if (fd >= 0)
            ::close (fd);

    if (pid <= 0)
        return nullptr;

    const int writeEnd = toChild.release (0);
    const int readEnd = fromChild.release (0);
    setSendTimeout (writeEnd);
    ::fcntl (readEnd, F_SETFL, ::fcntl (readEnd, F_GETFL) | O_NONBLOCK);

    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<WebViewProcess> (new WebViewProcess (pid, writeEnd, readEnd));
}

WebViewProcess::WebViewProcess (pid_t childId, int toChildSocket, int fromChildSocket)
    : pid (childId)
    , toChild (toChildSocket)
    , fromChild (fromChildSocket)
{
}

WebViewProcess::~WebViewProcess()
{
    // Our helper leaves as soon as its input closes, whatever it is doing.
    ::shutdown (toChild, SHUT_WR);

    if (!waitForExit (gracePeriodMs))
    {
        ::kill (pid, SIGTERM);

        if (!waitForExit (terminationPeriodMs))
        {
            ::kill (pid, SIGKILL);
            waitForExit (killPeriodMs);
        }
    }

    ::close (toChild);
    ::close (fromChild);
}

bool WebViewProcess::send (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t remaining = bytes.getSize();

    while (!sendFailed && remaining > 0)
    {
        const auto written = ::send (toChild, data, remaining, MSG_NOSIGNAL);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A frame cut short would garble every later one; the channel is closed for good.
            sendFailed = true;
            break;
        }

        data += written;
        remaining -= (size_t) written;
    }

    return !sendFailed;
}

bool WebViewProcess::waitForExit (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        const auto result = ::waitpid (pid, nullptr, WNOHANG);

        if (result < 0 && errno == EINTR)
            continue;

        // ECHILD: the host reaps children itself or ignores SIGCHLD; either way ours is gone.
        if (result == pid || result < 0)
            return true;

        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        juce::Thread::sleep (5);
    }
}
} // namespace webbridge

#endif
