#pragma once

#include "SharedWebViewHelper.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

namespace webbridge
{
/** A browser like JUCE 7's on Linux, WebKitGTK embedded by XEmbed, run in our helper program
    (quirlo-webview) instead of a fork of the calling process. Inside a plug-in host JUCE 7 forks
    the host itself and runs GTK in that copy, which shares the host's X connection and runs the
    host's exit handlers; the helper is a fresh process. All the views of a process share one
    helper (SharedWebViewHelper), each with a page of its own; this class offers the framework
    browser's calls and callbacks.

    The page appears once the helper has sent its window; until then the view is white, as the
    framework's is. Callbacks come on the message thread; one of them may delete the view. */
class OutOfProcessWebView
    : public juce::Component
    , private SharedWebViewHelper::View
{
public:
    /** The helper as installed beside our own binary (inside a plug-in: its shared object). */
    static juce::File findHelper();

    OutOfProcessWebView (const juce::File& helper, const juce::String& userAgent);
    ~OutOfProcessWebView() override;

    /** The child loads the URL alone: the framework's child side has never used headers or
        post data on Linux. */
    void goToURL (const juce::String& url, const juce::StringArray* headers = nullptr,
                  const juce::MemoryBlock* postData = nullptr);
    void stop();
    void goBack();
    void goForward();
    void refresh();

    /** Whether the helper runs and still talks to us. */
    bool isConnected() const noexcept { return listening; }

    /** Called on the message thread when the helper ends before it has sent its window, that is
        when it could not start the browser; it may delete the view. */
    std::function<void()> onHelperEnded;

    /** Called on the message thread when the helper ends after it has sent its window: it
        crashed or was killed, or the web process that ran its page died. The page is gone; it
        may delete the view. */
    std::function<void()> onHelperLost;

    //==============================================================================
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual void pageFinishedLoading (const juce::String& url);
    virtual bool pageLoadHadNetworkError (const juce::String& errorInfo);
    virtual void windowCloseRequest();
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void helperSaid (const WebViewCommand& command) override;
    void helperEnded() override;
    void sendCommand (const juce::String& name, const juce::var& params = {});
    void embed (unsigned long window);
    /** Cuts the embedding component off from the page's window and releases it. */
    void detachEmbedded();
    void handle (const WebViewCommand& command);
    void answerNavigation (const juce::var& params);
    void showNetworkError (const juce::String& error);

    // The helper and this view's page in it; the view of the page's window once it has come.
    std::shared_ptr<SharedWebViewHelper> helper;
    int viewId = 0;
    bool listening = false;
    std::optional<unsigned long> windowId;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutOfProcessWebView)
};
} // namespace webbridge

#endif
