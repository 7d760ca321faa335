#include "ForeignWindowErrors.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace webbridge
{
namespace
{
    using Handler = int (*) (Display*, XErrorEvent*);

    // Read by the handler, which Xlib calls on whichever thread made the failing request.
    std::mutex lock;
    std::vector<unsigned long> tolerated;
    Handler previous = nullptr;
    bool installed = false;

    int dropErrorsAboutTolerated (Display* display, XErrorEvent* error)
    {
        Handler next = nullptr;

        {
            const std::scoped_lock sl (lock);

            if (std::find (tolerated.begin(), tolerated.end(), error->resourceid) != tolerated.end())
                return 0;

            next = previous;
        }

        return next != nullptr ? next (display, error) : 0;
    }
} // namespace

void ForeignWindowErrors::tolerate (unsigned long window)
{
    {
        const std::scoped_lock sl (lock);
        tolerated.push_back (window);

        if (std::exchange (installed, true))
            return;
    }

    // Outside the lock: Xlib may be calling the handler on another thread meanwhile.
    const auto before = XSetErrorHandler (dropErrorsAboutTolerated);
    const std::scoped_lock sl (lock);
    previous = before;
}

void ForeignWindowErrors::forget (unsigned long window)
{
    Handler before = nullptr;

    {
        const std::scoped_lock sl (lock);

        if (const auto it = std::find (tolerated.begin(), tolerated.end(), window); it != tolerated.end())
            tolerated.erase (it);

        if (!tolerated.empty() || !installed)
            return;

        installed = false;
        before = std::exchange (previous, nullptr);
    }

    // Handed back only if nobody has put another in its place since.
    if (const auto current = XSetErrorHandler (before); current != dropErrorsAboutTolerated)
        XSetErrorHandler (current);
}
} // namespace webbridge

#endif
