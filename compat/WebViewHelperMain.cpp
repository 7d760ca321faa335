// quirlo-webview: the browser process of the out-of-process web view (OutOfProcessWebView).
// It runs JUCE 7's own Linux browser child, the code that a JUCE application runs when it is
// started with --juce-gtkwebkitfork-child: WebKitGTK in a GtkPlug, driven through the two
// descriptors given on the command line.
//   quirlo-webview --juce-gtkwebkitfork-child <input fd> <output fd> [user agent]
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <gdk/gdkx.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <webkit2/webkit2.h>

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
/** The tent's dark (the page's `.viewport` ground). The framework creates the browser's window and
    web view itself, and both stand in the theme's near-white from their mapping until the document
    first paints, seconds on a slow machine; so each takes the page's ground as its own as soon as it
    is realised. */
constexpr GdkRGBA pageGround { 0x24 / 255.0, 0x16 / 255.0, 0x08 / 255.0, 1.0 };
constexpr auto pageGroundCss = "* { background-color: #241608; }";

void groundWindow (GtkWidget* window)
{
    static auto* const provider = []
    {
        auto* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data (css, pageGroundCss, -1, nullptr);
        return css;
    }();

    gtk_style_context_add_provider (gtk_widget_get_style_context (window), GTK_STYLE_PROVIDER (provider),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

//==============================================================================
/** The exit status with which the helper says that its page's web process has died. The view
    notices the helper end and starts a new one, with a new page that takes up the game from the
    plug-in's copy of it; the framework's child side would show an empty view for good. */
constexpr int webProcessEnded = 3;

void leaveWhenTheWebProcessEnds (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    ::_exit (webProcessEnded);
}

//==============================================================================
/** Whether the editor's window is on screen, told to the page. A host that closes an editor may
    only hide its window (Ardour does so with a VST3 editor), and a window may be minimised; the
    browser does not notice either inside an embedded window and would go on drawing the game at
    full speed. The X server knows: a window with a hidden ancestor is unviewable. Polled, since
    X reports no event when an ancestor is unmapped. */
constexpr guint shownPollMs = 100;
WebKitWebView* watchedView = nullptr;
int toldShown = -1;

bool isOnScreen (GtkWidget* widget)
{
    auto* window = gtk_widget_get_window (gtk_widget_get_toplevel (widget));

    if (window == nullptr || !GDK_IS_X11_WINDOW (window))
        return false;

    auto* display = gdk_window_get_display (window);
    XWindowAttributes attributes {};
    gdk_x11_display_error_trap_push (display);
    const auto known =
        XGetWindowAttributes (gdk_x11_display_get_xdisplay (display), gdk_x11_window_get_xid (window), &attributes);
    gdk_x11_display_error_trap_pop_ignored (display);
    return known != 0 && attributes.map_state == IsViewable;
}

void tellPage (bool shown)
{
    // Set first: a page whose game has not started yet reads it when the game starts.
    const auto* script = shown ? "window.quirloShown = true; window.quirloSetShown && window.quirloSetShown(true);"
                               : "window.quirloShown = false; window.quirloSetShown && window.quirloSetShown(false);";
    webkit_web_view_evaluate_javascript (watchedView, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean pollShown (gpointer)
{
    // The framework's child side destroys its view when told to quit, a moment before it leaves.
    if (watchedView == nullptr)
        return G_SOURCE_REMOVE;

    const auto shown = isOnScreen (GTK_WIDGET (watchedView)) ? 1 : 0;

    if (shown != toldShown)
    {
        toldShown = shown;
        tellPage (shown != 0);
    }

    return G_SOURCE_CONTINUE;
}

//==============================================================================
/** A click into the game gives it the keyboard, and it keeps it. The framework's embedding moves
    X input focus into our window only when GTK asks for it (XEmbed's focus request), and GTK asks
    only when it has lost the focus; but a window manager focuses the host's window on every click
    into it, before the click reaches us, so focus flipped between the host and the game on each
    click, and typed keys went to the host's shortcuts. So every click takes the input focus back,
    after the window manager has had its turn. */
gboolean takeFocusOnClick (GtkWidget* widget, GdkEventButton*, gpointer)
{
    auto* window = gtk_widget_get_window (gtk_widget_get_toplevel (widget));

    if (window != nullptr && GDK_IS_X11_WINDOW (window))
    {
        auto* display = gdk_window_get_display (window);
        gdk_x11_display_error_trap_push (display);
        // CurrentTime: the window manager may have stamped its focus change later than the click.
        XSetInputFocus (gdk_x11_display_get_xdisplay (display), gdk_x11_window_get_xid (window), RevertToParent,
                        CurrentTime);
        gdk_x11_display_error_trap_pop_ignored (display);
    }

    return FALSE;
}

/** A new page starts shown; it hears at once if it is not. */
void retellOnLoad (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED && toldShown == 0)
        tellPage (false);
}

void forgetWebView (GtkWidget*, gpointer)
{
    watchedView = nullptr;
}

void watchWebView (WebKitWebView* view)
{
    // The framework's child side makes one web view for the life of the process.
    if (watchedView != nullptr)
        return;

    watchedView = view;
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (leaveWhenTheWebProcessEnds), nullptr);
    g_signal_connect (view, "load-changed", G_CALLBACK (retellOnLoad), nullptr);
    g_signal_connect (view, "button-press-event", G_CALLBACK (takeFocusOnClick), nullptr);
    g_signal_connect (view, "destroy", G_CALLBACK (forgetWebView), nullptr);
    g_timeout_add (shownPollMs, pollShown, nullptr);
}

//==============================================================================
gboolean onRealize (GSignalInvocationHint*, guint, const GValue* params, gpointer)
{
    auto* instance = g_value_get_object (params);

    if (instance != nullptr && WEBKIT_IS_WEB_VIEW (instance))
    {
        webkit_web_view_set_background_color (WEBKIT_WEB_VIEW (instance), &pageGround);
        watchWebView (WEBKIT_WEB_VIEW (instance));
    }
    else if (instance != nullptr && GTK_IS_WINDOW (instance))
    {
        groundWindow (GTK_WIDGET (instance));
    }

    return TRUE;
}

void watchEveryWebView()
{
    // A signal exists once its class does; the framework creates the first widget only later.
    g_type_class_ref (GTK_TYPE_WIDGET);
    g_signal_add_emission_hook (g_signal_lookup ("realize", GTK_TYPE_WIDGET), 0, onRealize, nullptr, nullptr);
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
    watchEveryWebView();
    return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));
}
