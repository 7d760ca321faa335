#include "HelperPage.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#include <unistd.h>

namespace webbridge
{
namespace
{
    /** The tent's dark (the page's `.viewport` ground). The plug and the web view would stand in
        the theme's near-white from their mapping until the document first paints, seconds on a
        slow machine; so both take the page's ground from the start. */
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

    /** The exit status with which the helper says that its web process has died. Every view
        notices the helper end; their owners start a new helper, with new pages that take up the
        games from the plug-in's copies of them. */
    constexpr int webProcessEnded = 3;

    void leaveWhenTheWebProcessEnds (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
    {
        ::_exit (webProcessEnded);
    }

    /** Whether the editor's window is on screen. A host that closes an editor may only hide its
        window (Ardour does so with a VST3 editor), and a window may be minimised; the browser
        notices neither inside an embedded window and would go on drawing the game at full speed.
        The X server knows: a window with a hidden ancestor is unviewable. */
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

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        for (const auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object.release());
    }

    juce::String requestedUri (WebKitNavigationPolicyDecision* decision)
    {
        auto* action = webkit_navigation_policy_decision_get_navigation_action (decision);
        return juce::String::fromUTF8 (webkit_uri_request_get_uri (webkit_navigation_action_get_request (action)));
    }
} // namespace

HelperPage::HelperPage (WebKitSettings* settings, WebKitWebView* related, Tell tell)
    : tellView (std::move (tell))
    , plug (gtk_plug_new (0))
    , webView (WEBKIT_WEB_VIEW (related != nullptr ? webkit_web_view_new_with_related_view (related)
                                                   : webkit_web_view_new_with_settings (settings)))
{
    groundWindow (plug);
    webkit_web_view_set_background_color (webView, &pageGround);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));

    g_signal_connect (webView, "decide-policy", G_CALLBACK (onDecidePolicy), this);
    g_signal_connect (webView, "load-changed", G_CALLBACK (onLoadChanged), this);
    g_signal_connect (webView, "load-failed", G_CALLBACK (onLoadFailed), this);
    g_signal_connect (webView, "button-press-event", G_CALLBACK (onButtonPress), this);
    g_signal_connect (webView, "web-process-terminated", G_CALLBACK (leaveWhenTheWebProcessEnds), nullptr);
    // GTK destroys a plug that its embedder lets go of, as the view does as soon as it closes; the
    // page stays until its view says "close", whoever else shows a page of this helper.
    g_signal_connect (plug, "delete-event", G_CALLBACK (gtk_true), nullptr);

    gtk_widget_show_all (plug);
}

HelperPage::~HelperPage()
{
    // Nothing of ours may be called back once the page has gone.
    g_signal_handlers_disconnect_by_data (webView, this);

    if (focusRecheck != 0)
        g_source_remove (focusRecheck);

    for (auto* decision : heldDecisions)
    {
        webkit_policy_decision_ignore (decision);
        g_object_unref (decision);
    }

    gtk_widget_destroy (plug);
}

unsigned long HelperPage::getWindowId() const
{
    return (unsigned long) gtk_plug_get_id (GTK_PLUG (plug));
}

void HelperPage::handle (const juce::String& name, const juce::var& params)
{
    if (name == "goToURL")
        webkit_web_view_load_uri (webView, params.getProperty ("url", {}).toString().toRawUTF8());
    else if (name == "stop")
        webkit_web_view_stop_loading (webView);
    else if (name == "goBack")
        webkit_web_view_go_back (webView);
    else if (name == "goForward")
        webkit_web_view_go_forward (webView);
    else if (name == "refresh")
        webkit_web_view_reload (webView);
    else if (name == "decision")
        answerDecision (params);
}

void HelperPage::checkShown()
{
    const auto shown = isOnScreen (GTK_WIDGET (webView)) ? 1 : 0;

    if (shown != toldShown)
    {
        toldShown = shown;
        tellPageShown (shown != 0);
    }
}

void HelperPage::tellPageShown (bool shown)
{
    // Set first: a page whose game has not started yet reads it when the game starts.
    const auto* script = shown ? "window.quirloShown = true; window.quirloSetShown && window.quirloSetShown(true);"
                               : "window.quirloShown = false; window.quirloSetShown && window.quirloSetShown(false);";
    webkit_web_view_evaluate_javascript (webView, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void HelperPage::answerDecision (const juce::var& params)
{
    auto* decision = reinterpret_cast<WebKitPolicyDecision*> (
        (juce::pointer_sized_int) (juce::int64) params.getProperty ("decision_id", 0));

    // Only a decision this page holds: the id comes from another process.
    if (heldDecisions.erase (decision) == 0)
        return;

    if ((bool) params.getProperty ("allow", false))
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    g_object_unref (decision);
}

bool HelperPage::decidePolicy (WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        webkit_policy_decision_use (decision);
        return true;
    }

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
    const auto url = requestedUri (navigation);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // The editor is the page's only window.
        tellView ("newWindowAttemptingToLoad", makeObject ({ { "url", url } }));
        webkit_policy_decision_ignore (decision);
        return true;
    }

    // A navigation aimed at a named frame is the page's own business; the view decides the rest
    // (the bridge's frames are unnamed, so their navigations come to it).
    if (const auto* frameName = webkit_navigation_action_get_frame_name (
            webkit_navigation_policy_decision_get_navigation_action (navigation));
        frameName != nullptr && *frameName != 0)
        return false;

    g_object_ref (decision);
    heldDecisions.insert (decision);
    tellView ("pageAboutToLoad",
              makeObject ({ { "url", url }, { "decision_id", (juce::int64) (juce::pointer_sized_int) decision } }));
    return true;
}

void HelperPage::loadChanged (WebKitLoadEvent event)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;

    tellView ("pageFinishedLoading",
              makeObject ({ { "url", juce::String::fromUTF8 (webkit_web_view_get_uri (webView)) } }));

    // A new document starts shown; it hears at once if it is not.
    if (toldShown == 0)
        tellPageShown (false);
}

void HelperPage::loadFailed (const GError* error)
{
    tellView (
        "pageLoadHadNetworkError",
        makeObject ({ { "error", juce::String::fromUTF8 (error != nullptr ? error->message : "unknown error") } }));
}

gboolean HelperPage::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer page)
{
    return static_cast<HelperPage*> (page)->decidePolicy (decision, type) ? TRUE : FALSE;
}

void HelperPage::onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer page)
{
    static_cast<HelperPage*> (page)->loadChanged (event);
}

gboolean HelperPage::onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer page)
{
    static_cast<HelperPage*> (page)->loadFailed (error);
    return FALSE;
}

namespace
{
    /** The window just below the root that holds `window`: for a page, the frame of the host's
        window it is embedded in. */
    Window topLevelOf (Display* display, Window window)
    {
        for (;;)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int numChildren = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
                return 0;

            if (children != nullptr)
                XFree (children);

            if (parent == 0 || parent == root)
                return window;

            window = parent;
        }
    }
} // namespace

/** A click into the game gives it the keyboard, and it keeps it. The embedding moves X input focus
    into our window only when GTK asks for it (XEmbed's focus request), and GTK asks only when it
    has lost the focus; but a window manager focuses the host's window on every click into it,
    before the click reaches us, so focus flipped between the host and the game on each click, and
    typed keys went to the host's shortcuts. So every click takes the input focus back, after the
    window manager has had its turn; and again a few times in the next moments if the host's
    window has it then: a busy host hands the focus to a window of its own when the window manager
    tells it to take it, and that may come after the click. */
void HelperPage::takeInputFocus (bool onlyFromTheHost)
{
    auto* window = gtk_widget_get_window (plug);

    if (window == nullptr || !GDK_IS_X11_WINDOW (window))
        return;

    auto* display = gdk_window_get_display (window);
    auto* xDisplay = gdk_x11_display_get_xdisplay (display);
    const auto ours = gdk_x11_window_get_xid (window);
    gdk_x11_display_error_trap_push (display);

    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (xDisplay, &focus, &revertTo);

    // Only from the host's window that holds ours: one elsewhere has been chosen by the user.
    if (!onlyFromTheHost ||
        (focus != ours && focus > PointerRoot && topLevelOf (xDisplay, focus) == topLevelOf (xDisplay, ours)))
        // CurrentTime: the window manager may have stamped its focus change later than the click.
        XSetInputFocus (xDisplay, ours, RevertToParent, CurrentTime);

    gdk_x11_display_error_trap_pop_ignored (display);
}

gboolean HelperPage::onButtonPress (GtkWidget*, GdkEventButton*, gpointer page)
{
    auto& self = *static_cast<HelperPage*> (page);
    self.takeInputFocus (false);

    self.focusRechecksLeft = focusRechecks;

    if (self.focusRecheck == 0)
        self.focusRecheck = g_timeout_add (focusRecheckMs, onFocusRecheck, page);

    return FALSE;
}

gboolean HelperPage::onFocusRecheck (gpointer page)
{
    auto& self = *static_cast<HelperPage*> (page);
    self.takeInputFocus (true);

    if (--self.focusRechecksLeft > 0)
        return G_SOURCE_CONTINUE;

    self.focusRecheck = 0;
    return G_SOURCE_REMOVE;
}
} // namespace webbridge
