#include "DelayedRelease.h"

namespace webbridge
{
namespace
{
    // Far beyond the few milliseconds in which the X server reports a window's last resize.
    constexpr juce::uint32 holdMilliseconds = 2000;
} // namespace

JUCE_IMPLEMENT_SINGLETON (DelayedRelease)

DelayedRelease::~DelayedRelease()
{
    stopTimer();
    runDue (true);
    clearSingletonInstance();
}

void DelayedRelease::schedule (std::function<void()> release)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& self = *getInstance();
    self.pending.push_back ({ std::move (release), juce::Time::getMillisecondCounter() });

    if (!self.isTimerRunning())
        self.startTimer ((int) holdMilliseconds / 4);
}

void DelayedRelease::timerCallback()
{
    runDue (false);

    if (pending.empty())
        stopTimer();
}

void DelayedRelease::runDue (bool all)
{
    const auto now = juce::Time::getMillisecondCounter();

    // A release may schedule another one, so the due ones leave the list before they run.
    std::vector<Pending> due;

    for (auto it = pending.begin(); it != pending.end();)
    {
        if (all || now - it->since >= holdMilliseconds)
        {
            due.push_back (std::move (*it));
            it = pending.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto& p : due)
        p.release();
}
} // namespace webbridge
