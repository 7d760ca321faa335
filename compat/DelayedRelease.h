#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace webbridge
{
/** Runs what releases a closed view's embedded window a little after the view itself has gone.
    JUCE 7's XEmbedComponent answers each ConfigureNotify of its client window with an
    asynchronous callback that holds a bare pointer to the component; a callback still queued when
    the component is deleted runs on freed memory, which takes the host down when an editor
    closes right after a resize. An embedded component without a parent is resized by no one, so
    once the few callbacks queued for it have run it can go safely. Releases run on the message
    thread after a hold, or when the framework shuts down, whichever comes first. */
class DelayedRelease final
    : public juce::DeletedAtShutdown
    , private juce::Timer
{
public:
    DelayedRelease() = default;
    ~DelayedRelease() override;

    /** Message thread only. */
    static void schedule (std::function<void()> release);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DelayedRelease)

private:
    struct Pending
    {
        std::function<void()> release;
        juce::uint32 since;
    };

    void timerCallback() override;
    void runDue (bool all);

    std::vector<Pending> pending;

    JUCE_DECLARE_NON_COPYABLE (DelayedRelease)
};
} // namespace webbridge
