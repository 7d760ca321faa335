#pragma once

#include "WebViewCommandReader.h"
#include "WebViewProcess.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <map>
#include <memory>

namespace webbridge
{
/** The browser helper (quirlo-webview) that every out-of-process web view of this process shares:
    one helper, and with it one web and one network process, shows the pages of all the views, each
    in a window of its own. It runs while any view holds it, and it is started again for the next
    view once it has ended (crashed, killed, or its web process died): then every view that it
    showed hears so, and their owners make new views, which all share the new helper.

    Message thread only. */
class SharedWebViewHelper : public std::enable_shared_from_this<SharedWebViewHelper>
{
public:
    /** What a view hears of the helper. A callback may delete the view. */
    struct View
    {
        virtual ~View() = default;
        /** A command of the helper about this view's page ("window" first). */
        virtual void helperSaid (const WebViewCommand& command) = 0;
        /** The helper has ended; the view's page has gone with it. */
        virtual void helperEnded() = 0;
    };

    /** The helper that runs for this process, started if none does; nullptr when it cannot be
        started. A helper runs with the user agent of the view that started it. */
    static std::shared_ptr<SharedWebViewHelper> get (const juce::File& program, const juce::String& userAgent);

    ~SharedWebViewHelper();

    /** Asks for a page of the view's own; its id is what the view names in `send`. */
    int open (View& view);
    /** The view hears no more: for a view that is being deleted. */
    void forget (int viewId);
    /** The view's page goes. Behind the release of the view's window, which shows the page. */
    void close (int viewId);
    void send (int viewId, const juce::String& name, const juce::var& params = {});

    bool hasEnded() const noexcept { return ended; }

private:
    explicit SharedWebViewHelper (std::unique_ptr<WebViewProcess> started);

    void listen();
    void readFromHelper();
    void end();

    std::unique_ptr<WebViewProcess> process;
    WebViewCommandReader reader;
    std::map<int, View*> views;
    int lastViewId = 0;
    bool listening = false, ended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedWebViewHelper)
};
} // namespace webbridge

#endif
