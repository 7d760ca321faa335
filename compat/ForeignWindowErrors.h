#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

namespace webbridge
{
/** Keeps X errors about the windows that our helpers embed from ending the host. A helper that is
    killed or crashes takes its window with it, and the framework's embedding component still
    speaks to that window (when it is resized, cut off or deleted); the X server answers with
    BadWindow, and a host's X error handler, GTK's for one, ends the whole process for it. While a
    helper's window is tolerated, errors about it are dropped; every other error goes on to the
    handler that was there before. The handler is ours only while some window is tolerated, so
    that no handler of ours is left behind when the plug-in's code is unloaded. Message thread. */
struct ForeignWindowErrors
{
    static void tolerate (unsigned long window);
    static void forget (unsigned long window);
};
} // namespace webbridge

#endif
