// quirlo-webview: the browser process of the out-of-process web view (OutOfProcessWebView).
// It runs JUCE 7's own Linux browser child, the code that a JUCE application runs when it is
// started with --juce-gtkwebkitfork-child: WebKitGTK in a GtkPlug, driven through the two
// descriptors given on the command line.
//   quirlo-webview --juce-gtkwebkitfork-child <input fd> <output fd> [user agent]
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace juce
{
// Defined in the framework's Linux web browser source; JUCEApplicationBase::main calls it the same way.
int juce_gtkWebkitMain (int argc, const char* argv[]);
} // namespace juce

namespace
{
/** The framework's child side spins on a closed input instead of leaving, and loses a quit
    command that comes before its main loop runs. So the input closing is our signal to leave:
    the view closes it when it is done with us, and the system does when the host has died. */
void leaveWhenInputCloses (int input)
{
    std::thread (
        [input]
        {
            pollfd watched { input, POLLRDHUP, 0 };

            for (;;)
            {
                if (::poll (&watched, 1, -1) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
                    ::_exit (0);
            }
        })
        .detach();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4 || juce::String (argv[1]) != "--juce-gtkwebkitfork-child")
    {
        std::fprintf (stderr, "usage: %s --juce-gtkwebkitfork-child <input fd> <output fd> [user agent]\n", argv[0]);
        return 2;
    }

    leaveWhenInputCloses (juce::String (argv[2]).getIntValue());
    return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));
}
