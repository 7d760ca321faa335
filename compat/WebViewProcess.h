#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <memory>
#include <sys/types.h>

namespace webbridge
{
/** Our browser helper program as a child process, connected by one socket in each direction.

    It is started with posix_spawn, so nothing of the calling process runs in the child: inside a
    plug-in host, a bare fork would copy the whole multithreaded host with its X connection and
    run its exit handlers. The child keeps only the two sockets (as descriptors 3 and 4), the
    standard output and error, and no other descriptor of the host.

    The child is reaped: the destructor closes the child's input, which makes our helper leave,
    waits a little for that, then terminates it, and kills it if that does not help. The destructor
    waits for all this, so the views hand their processes to HelperReaper to be destroyed. */
class WebViewProcess
{
public:
    /** Starts the helper; nullptr if it cannot be started. */
    static std::unique_ptr<WebViewProcess> launch (const juce::File& helper, const juce::String& userAgent);

    ~WebViewProcess();

    /** Writes all of it, or gives up when the child is gone or has stopped reading for a while;
        after a failure nothing more is sent. A signal never comes of it. */
    bool send (const juce::MemoryBlock& bytes);

    /** The non-blocking socket that carries the child's output. */
    int getInputDescriptor() const noexcept { return fromChild; }

    pid_t getProcessId() const noexcept { return pid; }

    /** How long the destructor waits for the child to exit by itself, then after terminating it,
        before it kills it, and then for the kill; a child that outlasts even that is left to the
        system, which reaps it when our process ends. */
    static constexpr int gracePeriodMs = 1000;
    static constexpr int terminationPeriodMs = 500;
    static constexpr int killPeriodMs = 1000;

private:
    WebViewProcess (pid_t childId, int toChildSocket, int fromChildSocket);

    bool waitForExit (int timeoutMs);

    const pid_t pid;
    const int toChild, fromChild;
    bool sendFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebViewProcess)
};
} // namespace webbridge

#endif
