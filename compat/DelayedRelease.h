#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace webbridge
{
/** Runs what releases a closed view's embedded window once everything that the message queue
    held for it has run. JUCE 7's XEmbedComponent answers each ConfigureNotify of its client window
    with an asynchronous callback that holds a bare pointer to the component; a callback still
    queued when the component is deleted runs on freed memory, which takes the host down when an
    editor closes right after a resize. So the owner first cuts the component off from its client
    window (no callback can be queued for it after that), then schedules the release: it is posted
    behind every message already queued, and runs when they have. Releases still waiting when the
    framework shuts down run then. */
class DelayedRelease final : public juce::DeletedAtShutdown
{
public:
    DelayedRelease() = default;
    ~DelayedRelease() override;

    /** Message thread only. */
    static void schedule (std::function<void()> release);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DelayedRelease)

private:
    void run (juce::uint64 id);

    std::map<juce::uint64, std::function<void()>> pending;

    JUCE_DECLARE_NON_COPYABLE (DelayedRelease)
};
} // namespace webbridge
