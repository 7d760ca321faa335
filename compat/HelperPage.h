#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <webkit2/webkit2.h>

namespace webbridge
{
/** One view's page in our browser helper (quirlo-webview): a WebKitWebView in a GtkPlug of its
    own, which the view embeds by XEmbed. The helper keeps one for every view of the plug-in's
    process; each has its own document, navigation and state, while the pages of one helper share
    its web and network process. */
class HelperPage
{
public:
    /** How the page talks to its view: a command name and its parameters. */
    using Tell = std::function<void (const juce::String& name, const juce::var& params)>;

    /** A page in the web process of `related` when there is one: the first page of a helper
        starts the web process, and every later one joins it instead of starting its own. */
    HelperPage (WebKitSettings* settings, WebKitWebView* related, Tell tellView);
    ~HelperPage();

    unsigned long getWindowId() const;
    WebKitWebView* getWebView() const noexcept { return webView; }

    /** A command of the view: goToURL, stop, goBack, goForward, refresh, decision. */
    void handle (const juce::String& name, const juce::var& params);

    /** Tells the page when its view's window has come on or gone off the screen. */
    void checkShown();

private:
    void tellPageShown (bool shown);
    void answerDecision (const juce::var& params);
    bool decidePolicy (WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged (WebKitLoadEvent event);
    void loadFailed (const GError* error);

    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged (WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    void takeInputFocus (bool onlyFromTheHost);
    static gboolean onButtonPress (GtkWidget*, GdkEventButton*, gpointer);
    static gboolean onFocusRecheck (gpointer);

    /** After a click, the page looks this often whether the host's window took the focus. */
    static constexpr guint focusRecheckMs = 200;
    static constexpr int focusRechecks = 3;

    Tell tellView;
    GtkWidget* plug = nullptr;
    WebKitWebView* webView = nullptr;
    std::set<WebKitPolicyDecision*> heldDecisions;
    int toldShown = -1;
    guint focusRecheck = 0;
    int focusRechecksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (HelperPage)
};
} // namespace webbridge
