#pragma once

// Hands out the message thread's pending messages while a test waits. The framework's own step of
// its message loop (juce_MessageManager.cpp) is used: these builds have no modal loops, so
// runDispatchLoopUntil is not there.
#include <juce_events/juce_events.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
#else
namespace juce::detail
#endif
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_messages
{
/** Hands out one pending message; false when there was none. */
inline bool dispatchOneMessage()
{
#if JUCE_MAJOR_VERSION < 8
    return juce::dispatchNextMessageOnSystemQueue (true);
#else
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
#endif
}

/** Hands out every pending message, also those that the messages handed out post. */
inline void dispatchAllMessages()
{
    while (dispatchOneMessage())
    {
    }
}
} // namespace testing_messages
