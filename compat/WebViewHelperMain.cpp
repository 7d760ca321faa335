// quirlo-webview: the browser helper of the out-of-process web views (OutOfProcessWebView). One
// runs for all the views of a plug-in's process. It shows each view's page, WebKitGTK in a GtkPlug
// of its own that the view embeds, and all the pages share one web process and one network
// process, so that a further editor costs its page and not another browser. Driven through the
// two descriptors given on the command line (WebViewCommandReader's frames).
//   quirlo-webview --pages <input fd> <output fd> [user agent]
#include "HelperPage.h"
#include "WebViewCommandReader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <glib-unix.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
using webbridge::HelperPage;

int output = -1;
WebKitSettings* settings = nullptr;
webbridge::WebViewCommandReader reader;
std::map<int, std::unique_ptr<HelperPage>> pages;

/** Views whose page waits, with their commands in order, until a page of this helper has its
    document. WebKit moves a page into a new web process on its first navigation; pages opened
    side by side (two editors of a restored session, or all of them after a crash) each moved into
    one of their own. A page opened once the web process holds a document stays in it. */
std::map<int, std::vector<webbridge::WebViewCommand>> waiting;
bool hasDocument = false;

/** A first document that never comes holds no page back for long: a page in a web process of its
    own is better than none. */
constexpr guint longestWaitSeconds = 5;

/** The view's end reads every frame whole, so a frame goes out whole or the helper leaves: with
    the views gone there is no one left to show a page to. */
void tellView (int view, const juce::String& name, const juce::var& params)
{
    const auto frame = webbridge::encodeWebViewCommand (view, name, params);
    const auto* data = static_cast<const char*> (frame.getData());
    auto remaining = frame.getSize();

    while (remaining > 0)
    {
        const auto written = ::write (output, data, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            ::_exit (0);

        data += written;
        remaining -= (size_t) written;
    }
}

/** Any page that runs: a new page joins its web process. */
WebKitWebView* anyWebView()
{
    return pages.empty() ? nullptr : pages.begin()->second->getWebView();
}

void handle (const webbridge::WebViewCommand& command);

void openWaitingPages()
{
    while (!waiting.empty() && (pages.empty() || hasDocument))
    {
        auto node = waiting.extract (waiting.begin());
        handle ({ node.key(), "open", {} });

        for (const auto& command : node.mapped())
            handle (command);
    }
}

gboolean openWaitingPagesNow (gpointer)
{
    openWaitingPages();
    return G_SOURCE_REMOVE;
}

gboolean stopWaitingForADocument (gpointer)
{
    if (!waiting.empty())
    {
        hasDocument = true;
        openWaitingPages();
    }

    return G_SOURCE_REMOVE;
}

/** Sees the first document arrive, then lets the waiting pages open: from the main loop, not from
    inside the signal of the page that reported it. */
void noticeDocument (const juce::String& name)
{
    if (hasDocument || (name != "pageFinishedLoading" && name != "pageLoadHadNetworkError"))
        return;

    hasDocument = true;
    g_idle_add (openWaitingPagesNow, nullptr);
}

void openPage (int view)
{
    if (pages.count (view) != 0)
        return;

    auto page = std::make_unique<HelperPage> (settings, anyWebView(),
                                              [view] (const juce::String& name, const juce::var& params)
                                              {
                                                  noticeDocument (name);
                                                  tellView (view, name, params);
                                              });
    const auto windowId = (juce::int64) page->getWindowId();
    pages.emplace (view, std::move (page));

    auto params = std::make_unique<juce::DynamicObject>();
    params->setProperty ("id", windowId);
    tellView (view, "window", juce::var (params.release()));
}

/** A waiting view's commands wait with it, and a view that closes while waiting never opens. */
bool holdForWaitingView (const webbridge::WebViewCommand& command)
{
    const auto held = waiting.find (command.view);

    if (held == waiting.end())
        return false;

    if (command.name == "close")
        waiting.erase (held);
    else
        held->second.push_back (command);

    return true;
}

void closePage (std::map<int, std::unique_ptr<HelperPage>>::iterator page)
{
    pages.erase (page);

    if (pages.empty())
    {
        hasDocument = false;
        openWaitingPages();
    }
}

void handle (const webbridge::WebViewCommand& command)
{
    if (holdForWaitingView (command))
        return;

    if (command.name == "open")
    {
        if (!pages.empty() && !hasDocument && pages.count (command.view) == 0)
        {
            if (waiting.empty())
                g_timeout_add_seconds (longestWaitSeconds, stopWaitingForADocument, nullptr);

            waiting[command.view];
            return;
        }

        openPage (command.view);
        return;
    }

    const auto page = pages.find (command.view);

    if (page == pages.end())
        return;

    if (command.name == "close")
        closePage (page);
    else
        page->second->handle (command.name, command.params);
}

/** The input closing is the signal to leave: the plug-in closes it when its last view has gone,
    and the system does when the host has died. */
gboolean readViews (gint input, GIOCondition, gpointer)
{
    for (;;)
    {
        char buffer[16384];
        const auto received = ::read (input, buffer, sizeof (buffer));

        if (received < 0 && errno == EINTR)
            continue;

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;

        if (received <= 0)
            ::_exit (0);

        for (const auto& command : reader.read (buffer, (size_t) received))
            handle (command);

        if (reader.hasFailed())
            ::_exit (1);
    }
}

/** Polled: the X server reports no event when an ancestor of a window is unmapped. */
constexpr guint shownPollMs = 100;

gboolean checkShown (gpointer)
{
    for (auto& [view, page] : pages)
        page->checkShown();

    return G_SOURCE_CONTINUE;
}

WebKitSettings* makeSettings (const char* userAgent)
{
    auto* made = webkit_settings_new();
    // The page is drawn by the software rasteriser: a machine without a usable GPU is the rule here.
    webkit_settings_set_hardware_acceleration_policy (made, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    if (userAgent != nullptr && *userAgent != 0)
        webkit_settings_set_user_agent (made, userAgent);

    return made;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4 || juce::String (argv[1]) != "--pages")
    {
        std::fprintf (stderr, "usage: %s --pages <input fd> <output fd> [user agent]\n", argv[0]);
        return 2;
    }

    const auto input = juce::String (argv[2]).getIntValue();
    output = juce::String (argv[3]).getIntValue();

    // WebKitGTK fails inside an X window on the Wayland back-end; the views embed X windows.
    gdk_set_allowed_backends ("x11");

    if (!gtk_init_check (nullptr, nullptr))
        return 1;

    settings = makeSettings (argc > 4 ? argv[4] : nullptr);

    ::fcntl (input, F_SETFL, ::fcntl (input, F_GETFL) | O_NONBLOCK);
    g_unix_fd_add (input, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), readViews, nullptr);
    g_timeout_add (shownPollMs, checkShown, nullptr);

    gtk_main();
    return 0;
}
