// Releasing a closed view's embedded window: through the message queue, behind whatever was
// queued before, and never lost when the framework shuts down.
#include <gtest/gtest.h>

#include "compat/DelayedRelease.h"
#include "helpers/MessageDispatch.h"

#include <vector>

using testing_messages::dispatchAllMessages;

TEST (DelayedRelease, RunsBehindEverythingQueuedBeforeItAndBeforeWhatComesAfter)
{
    dispatchAllMessages();
    std::vector<juce::String> order;

    // The callbacks that JUCE 7's XEmbedComponent queues with a bare pointer to itself.
    juce::MessageManager::callAsync ([&order] { order.push_back ("queued before"); });
    webbridge::DelayedRelease::schedule (
        [&order]
        {
            order.push_back ("release");
            webbridge::DelayedRelease::schedule ([&order] { order.push_back ("release of a release"); });
        });
    juce::MessageManager::callAsync ([&order] { order.push_back ("queued after"); });

    EXPECT_TRUE (order.empty()) << "nothing runs inside schedule";
    dispatchAllMessages();

    EXPECT_EQ (order,
               (std::vector<juce::String> { "queued before", "release", "queued after", "release of a release" }));
}

TEST (DelayedRelease, AReleaseStillWaitingRunsWhenTheFrameworkShutsDown)
{
    bool released = false;
    webbridge::DelayedRelease::schedule ([&released] { released = true; });

    // What the framework's shutdown does to every object deleted at shutdown.
    webbridge::DelayedRelease::deleteInstance();
    EXPECT_TRUE (released);

    // The message posted for it finds nothing to run, and a new release works as before.
    dispatchAllMessages();
    bool releasedAgain = false;
    webbridge::DelayedRelease::schedule ([&releasedAgain] { releasedAgain = true; });
    dispatchAllMessages();
    EXPECT_TRUE (releasedAgain);
}
