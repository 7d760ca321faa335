#include <gtest/gtest.h>

#include "compat/HelperReaper.h"
#include "compat/WebViewCommandReader.h"
#include "compat/WebViewProcess.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A stand-in for the browser helper: a shell script, given the helper's command line. */
class StandInHelper
{
public:
    explicit StandInHelper (const juce::String& body)
    {
        script.getFile().replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        script.getFile().setExecutePermission (true);
    }

    juce::File getFile() const { return script.getFile(); }

private:
    juce::TemporaryFile script { ".sh" };
};

/** Everything the child writes to its output until it closes it, or until the timeout. */
juce::String readAll (webbridge::WebViewProcess& process, int timeoutMs = 10000)
{
    juce::MemoryBlock received;
    pollfd input { process.getInputDescriptor(), POLLIN, 0 };

    while (::poll (&input, 1, timeoutMs) > 0)
    {
        char buffer[256];
        const auto count = ::read (input.fd, buffer, sizeof (buffer));

        if (count <= 0 && !(count < 0 && errno == EAGAIN))
            break;

        if (count > 0)
            received.append (buffer, (size_t) count);
    }

    return received.toString();
}

bool hasBeenReaped (pid_t pid)
{
    return ::waitpid (pid, nullptr, WNOHANG) < 0 && errno == ECHILD && ::kill (pid, 0) != 0;
}
} // namespace

TEST (WebViewProcess, GivesTheHelperItsTwoSocketsAndNoOtherDescriptorOfTheHost)
{
    // A descriptor that a host left inheritable, as many do.
    const int hostDescriptor = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (hostDescriptor, 0);

    StandInHelper helper ("echo \"args $1 $2 $3 [$4]\" >&4\n"
                          "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 4 ] && echo \"extra $fd -> $(readlink "
                          "/proc/$$/fd/$fd)\" >&4; done\n"
                          "head -c 8 <&3 | od -An -tu1 | tr -s ' ' >&4");

    auto process = webbridge::WebViewProcess::launch (helper.getFile(), "Quirlo Test Agent");
    ASSERT_NE (process, nullptr);
    ASSERT_TRUE (process->send (juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));

    const auto output = readAll (*process);
    ::close (hostDescriptor);

    EXPECT_TRUE (output.startsWith ("args --pages 3 4 [Quirlo Test Agent]\n")) << output;
    // The shell opens its script on a descriptor of its own; nothing of the host's may be there.
    EXPECT_FALSE (output.contains ("/dev/null")) << output;
    EXPECT_FALSE (output.contains ("socket:")) << output;
    EXPECT_TRUE (output.contains (" 1 2 3 4 5 6 7 8")) << output;
}

TEST (WebViewProcess, ClosesTheHelpersInputAndReapsItWhetherItLeavesIgnoresTerminationOrIsGone)
{
    struct Case
    {
        const char* name;
        juce::String body;
        bool leavesByItself;
    };

    const juce::TemporaryFile marker;
    const auto markerPath = marker.getFile().getFullPathName().quoted ('\'');

    for (const auto& test :
         { Case { "leaves when its input closes", "cat <&3 >/dev/null\necho left >" + markerPath, true },
           Case { "ignores termination", "trap '' TERM\nwhile :; do sleep 0.05; done", false },
           Case { "exits at once", "exit 3", false } })
    {
        SCOPED_TRACE (test.name);
        marker.getFile().deleteFile();
        StandInHelper helper (test.body);
        auto process = webbridge::WebViewProcess::launch (helper.getFile(), {});
        ASSERT_NE (process, nullptr);

        const auto pid = process->getProcessId();
        juce::Thread::sleep (100);
        process->send (webbridge::encodeWebViewCommand (1, "close"));
        process.reset();

        EXPECT_TRUE (hasBeenReaped (pid));
        // Termination would have ended the script before it wrote the marker.
        EXPECT_EQ (marker.getFile().existsAsFile(), test.leavesByItself);
    }
}

TEST (WebViewProcess, SendingToAHelperThatHasGoneFailsInsteadOfRaisingASignal)
{
    StandInHelper helper ("exit 0");
    auto process = webbridge::WebViewProcess::launch (helper.getFile(), {});
    ASSERT_NE (process, nullptr);
    readAll (*process); // until the child has closed its end

    const juce::MemoryBlock frame (64 * 1024, true);
    bool sent = true;

    for (int attempt = 0; attempt < 4 && sent; ++attempt)
        sent = process->send (frame);

    EXPECT_FALSE (sent);
    EXPECT_FALSE (process->send (webbridge::encodeWebViewCommand (1, "close")));
}

TEST (WebViewProcess, CannotStartWhatIsNoProgram)
{
    EXPECT_EQ (webbridge::WebViewProcess::launch (juce::File ("/nonexistent/quirlo-webview"), {}), nullptr);
}

TEST (HelperReaper, EndsAHelperOffTheCallersThreadAndAnyStillWaitingAtShutdown)
{
    // A helper that ignores its input closing and termination takes the whole grace and
    // termination periods to end: the caller, a host's message thread, must not wait for that.
    StandInHelper stubborn ("trap '' TERM\nwhile :; do sleep 0.05; done");

    auto first = webbridge::WebViewProcess::launch (stubborn.getFile(), {});
    auto second = webbridge::WebViewProcess::launch (stubborn.getFile(), {});
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    const auto firstId = first->getProcessId();
    const auto secondId = second->getProcessId();

    auto& reaper = webbridge::HelperReaper::get();
    reaper.adopt (std::move (first));
    EXPECT_FALSE (hasBeenReaped (firstId)) << "ended on the caller's thread";

    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
    while (!hasBeenReaped (firstId) && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::Thread::sleep (20);

    EXPECT_TRUE (hasBeenReaped (firstId));

    // The second waits behind one still being ended when the framework shuts down.
    StandInHelper busy ("trap '' TERM\nwhile :; do sleep 0.05; done");
    reaper.adopt (webbridge::WebViewProcess::launch (busy.getFile(), {}));
    reaper.adopt (std::move (second));
    webbridge::HelperReaper::deleteInstance();
    EXPECT_TRUE (hasBeenReaped (secondId));
}

#endif
