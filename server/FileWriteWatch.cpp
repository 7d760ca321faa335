/*
 * Collects inotify events for one path and reduces them to a yes or no. The descriptor doubles as
 * the state: once it is -1, each look answers true without reading anything.
 */
#include "FileWriteWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

FileWriteWatch::FileWriteWatch (const std::string& path)
    : descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
{
    // A file that is replaced or removed can no longer be watched: every look then says "written".
    constexpr auto events = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_CLOSE_WRITE;

    if (descriptor >= 0 && ::inotify_add_watch (descriptor, path.c_str(), events) < 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
}

FileWriteWatch::~FileWriteWatch()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool FileWriteWatch::writtenSinceLastLook()
{
    if (descriptor < 0)
        return true;

    alignas (inotify_event) char events[4096];
    bool written = false;

    for (;;)
    {
        const auto length = ::read (descriptor, events, sizeof (events));

        // The descriptor is non-blocking, so an empty queue ends the loop with -1 rather than
        // waiting.
        if (length <= 0)
            return written;

        for (auto offset = 0L; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (events + offset);

            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
            {
                ::close (descriptor);
                descriptor = -1;
                return true;
            }

            // Records vary in size: the fixed header is followed by len bytes of name.
            offset += static_cast<long> (sizeof (inotify_event) + event->len);
        }

        // Keeps reading until the queue is empty, so these events are not reported again by the
        // next look.
        written = true;
    }
}
