#pragma once

#include "WebViewProcess.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>

namespace webbridge
{
/** Ends helper processes away from the message thread. Ending one waits for it to leave (up to
    WebViewProcess's grace and termination periods, and then for the kill), and a host's message
    thread must not stall that long when an editor closes. Processes are handed over and
    destroyed, one after another, on a thread of this class. When the framework shuts down, the
    ones still waiting are ended there and then, so that none outlives the plug-in's code. */
class HelperReaper final : public juce::DeletedAtShutdown
{
public:
    HelperReaper();
    ~HelperReaper() override;

    /** Message thread only. Create the reaper before anything that may hand it a process while
        the framework shuts down, so that it is deleted after that. */
    static HelperReaper& get();

    /** Ends the process on the reaper's thread; any thread. */
    void adopt (std::shared_ptr<WebViewProcess> process);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (HelperReaper)

private:
    class Worker;

    juce::CriticalSection lock;
    std::deque<std::shared_ptr<WebViewProcess>> waiting;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (HelperReaper)
};
} // namespace webbridge

#endif
