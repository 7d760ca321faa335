#include "DelayedRelease.h"

namespace webbridge
{
namespace
{
    // Counted for the whole process, so that no message from before a shutdown of the framework
    // can name a release scheduled after it.
    juce::uint64 lastId = 0;
} // namespace

JUCE_IMPLEMENT_SINGLETON (DelayedRelease)

DelayedRelease::~DelayedRelease()
{
    // A release may schedule another one, so each leaves the list before it runs.
    while (!pending.empty())
    {
        auto release = std::move (pending.begin()->second);
        pending.erase (pending.begin());
        release();
    }

    clearSingletonInstance();
}

void DelayedRelease::schedule (std::function<void()> release)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& self = *getInstance();
    const auto id = ++lastId;
    self.pending.emplace (id, std::move (release));

    // The queue runs its messages in the order they were posted. After a shutdown the message is
    // dropped or finds no instance; the release has run in the destructor by then.
    juce::MessageManager::callAsync (
        [id]
        {
            if (auto* instance = getInstanceWithoutCreating())
                instance->run (id);
        });
}

void DelayedRelease::run (juce::uint64 id)
{
    const auto it = pending.find (id);

    if (it == pending.end())
        return;

    auto release = std::move (it->second);
    pending.erase (it);
    release();
}
} // namespace webbridge
