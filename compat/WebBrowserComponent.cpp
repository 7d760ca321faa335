#include "WebBrowserComponent.h"

#if JUCE_MAJOR_VERSION < 8

#include "BridgePacketSequencer.h"
#include "LoopbackResourceServer.h"
#include "OutOfProcessWebView.h"

#include <map>

namespace juce
{
namespace
{
    // The same root the framework uses on Linux from version 8 on.
    const String providerRoot { "juce://juce.backend/" };

    // How long packets that arrived ahead of a missing one wait before the gap is given up.
    constexpr int gapTimeoutMs = 250;

    // The errors an owner gets when no browser can show its page (see the header).
    const String helperMissing { "The web view's helper program is missing: " };
    const String helperFailedToStart { "The web view's helper program did not start: " };
    const String helperEnded { "The web view's helper program has ended: " };

    var makeInitialisationObject (const std::vector<std::pair<String, var>>& items)
    {
        auto object = std::make_unique<DynamicObject>();

        for (const auto& [name, value] : items)
        {
            const Identifier key { name };

            if (auto* array = object->getProperty (key).getArray())
                array->add (value);
            else
                object->setProperty (key, Array<var> { value });
        }

        return var (object.release());
    }
} // namespace

//==============================================================================
class WebBrowserComponent::Pimpl : private Timer
{
public:
    Pimpl (WebBrowserComponent& ownerToUse, const Options& options)
        : owner (ownerToUse)
        , token (webbridge::makeToken())
        , nativeIntegration (options.getNativeIntegrationEnabled())
        , listeners (options.getEventListeners())
    {
        // The browser starts its child process here; it comes before the server so that the
        // child inherits none of the server's sockets.
        browser = makeBrowser (options);
        owner.addAndMakeVisible (browser->getComponent());

        const auto& resources = options.getResourceProvider();
        provider = resources.provider;

        if (resources.provider != nullptr)
            server = std::make_unique<webbridge::LoopbackResourceServer> (
                token, makeServerProvider (resources.provider), resources.allowedOrigin.value_or (String()),
                nativeIntegration
                    ? webbridge::makeBootstrapScript (token, makeInitialisationObject (options.getInitialisationData()),
                                                      options.getUserScripts())
                    : String());
    }

    ~Pimpl() override
    {
        stopTimer();
        // The child process goes first, so no navigation can arrive while the server stops.
        browser.reset();
        server.reset();
    }

    void goToURL (const String& url, const StringArray* headers, const MemoryBlock* postData)
    {
        // A document the provider does not have fails to load, as it does where the framework
        // answers the page itself; the view would otherwise show the server's empty answer.
        if (provider != nullptr && url.startsWith (providerRoot))
        {
            const auto path = "/" + url.substring (providerRoot.length())
                                        .upToFirstOccurrenceOf ("?", false, false)
                                        .upToFirstOccurrenceOf ("#", false, false);

            if (!provider (path).has_value())
            {
                reportFailure ("The resource provider has no document at " + path, true);
                return;
            }
        }

        browser->goToURL (toServedUrl (url), headers, postData);
    }

    void evaluateJavascript (const String& script, EvaluationCallback callback)
    {
        // Only a page of our own server asks it for scripts.
        if (!pageLoaded || server == nullptr)
        {
            if (callback != nullptr)
                callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown,
                                                                      "The page has not finished loading" }));
            return;
        }

        int64 id = 0;

        if (callback != nullptr)
        {
            id = ++lastEvaluationId;
            pendingEvaluations.emplace (id, std::move (callback));
        }

        server->postScript (webbridge::makeEvaluationCode (script, id));
    }

    /** What the Pimpl asks of its browser, whichever process runs the page. */
    struct BrowserView
    {
        virtual ~BrowserView() = default;
        virtual Component& getComponent() = 0;
        virtual void goToURL (const String& url, const StringArray* headers = nullptr,
                              const MemoryBlock* postData = nullptr) = 0;
        virtual void stop() = 0;
        virtual void goBack() = 0;
        virtual void goForward() = 0;
        virtual void refresh() = 0;
        virtual void setBounds (Rectangle<int> bounds) = 0;
    };

    BrowserView& getBrowser() noexcept { return *browser; }

private:
    //==============================================================================
    /** A browser whose callbacks come here first, so that bridge traffic never reaches the
        owner's overrides: the framework's own, or, inside a plug-in host, ours in the helper
        program, because the framework would run its browser in a fork of the host. */
    template <typename View>
    struct Browser final
        : public View
        , public BrowserView
    {
        template <typename... Args>
        explicit Browser (WebBrowserComponent::Pimpl& p, Args&&... args)
            : View (std::forward<Args> (args)...)
            , pimpl (p)
        {
        }

        Component& getComponent() override { return *this; }
        void goToURL (const String& url, const StringArray* headers, const MemoryBlock* postData) override
        {
            View::goToURL (url, headers, postData);
        }
        void stop() override { View::stop(); }
        void goBack() override { View::goBack(); }
        void goForward() override { View::goForward(); }
        void refresh() override { View::refresh(); }
        void setBounds (Rectangle<int> bounds) override { View::setBounds (bounds); }

        bool pageAboutToLoad (const String& url) override { return pimpl.handleNavigation (url); }
        void pageFinishedLoading (const String& url) override { pimpl.handleFinishedLoading (url); }
        bool pageLoadHadNetworkError (const String& error) override
        {
            return pimpl.owner.pageLoadHadNetworkError (error);
        }
        void windowCloseRequest() override { pimpl.owner.windowCloseRequest(); }
        void newWindowAttemptingToLoad (const String& url) override
        {
            pimpl.owner.newWindowAttemptingToLoad (pimpl.toProviderUrl (url));
        }

        WebBrowserComponent::Pimpl& pimpl;
    };

    /** Stands in for a browser that could not be started: it shows nothing and ignores every call. */
    struct NoBrowser final
        : public Component
        , public BrowserView
    {
        Component& getComponent() override { return *this; }
        void goToURL (const String&, const StringArray*, const MemoryBlock*) override {}
        void stop() override {}
        void goBack() override {}
        void goForward() override {}
        void refresh() override {}
        void setBounds (Rectangle<int> bounds) override { Component::setBounds (bounds); }
    };

    std::unique_ptr<BrowserView> makeBrowser (const Options& options)
    {
        const auto helper = webbridge::OutOfProcessWebView::findHelper();

        if (helper.existsAsFile())
        {
            auto view =
                std::make_unique<Browser<webbridge::OutOfProcessWebView>> (*this, helper, options.getUserAgent());
            view->onHelperEnded = [this, helper]
            { reportFailure (helperFailedToStart + helper.getFullPathName(), false); };
            view->onHelperLost = [this, helper]
            {
                pageLoaded = false;
                reportFailure (helperEnded + helper.getFullPathName(), false);
            };

            if (!view->isConnected())
                reportFailure (helperFailedToStart + helper.getFullPathName(), false);

            return view;
        }

#if JUCE_WEB_BROWSER
        // The framework's own browser runs in a fork of the calling process: fine for our own
        // application, never for a host, whose copy would share its windows and run its exit code.
        // (Builds that test the editor without a browser compile the framework without it.)
        if (JUCEApplicationBase::isStandaloneApp())
            return std::make_unique<Browser<JuceSevenWebBrowserComponent>> (*this, makeFrameworkOptions (options));
#endif

        reportFailure (helperMissing + helper.getFullPathName(), false);
        return std::make_unique<NoBrowser>();
    }

    /** Tells the owner, from the message loop, that its page cannot be shown. Like the framework,
        an owner that answers true gets the error as the page, where there is a browser to show it. */
    void reportFailure (const String& error, bool showErrorPage)
    {
        MessageManager::callAsync (
            [alive = Component::SafePointer<WebBrowserComponent> (&owner), error, showErrorPage]
            {
                if (alive == nullptr)
                    return;

                if (alive->pageLoadHadNetworkError (error) && showErrorPage && alive != nullptr)
                    alive->pimpl->getBrowser().goToURL ("data:text/plain," + URL::addEscapeChars (error, false));
            });
    }

#if JUCE_WEB_BROWSER
    //==============================================================================
    static JuceSevenWebBrowserComponent::Options makeFrameworkOptions (const Options& options)
    {
        using Framework = JuceSevenWebBrowserComponent::Options;
        const auto win = options.getWinWebView2BackendOptions();
        auto frameworkWin = Framework::WinWebView2 {}
                                .withDLLLocation (win.getDLLLocation())
                                .withUserDataFolder (win.getUserDataFolder())
                                .withBackgroundColour (win.getBackgroundColour());

        if (win.getIsStatusBarDisabled())
            frameworkWin = frameworkWin.withStatusBarDisabled();

        if (win.getIsBuiltInErrorPageDisabled())
            frameworkWin = frameworkWin.withBuiltInErrorPageDisabled();

        auto frameworkOptions = Framework {}
                                    .withBackend (static_cast<Framework::Backend> (options.getBackend()))
                                    .withUserAgent (options.getUserAgent())
                                    .withWinWebView2Options (frameworkWin);

        if (options.keepsPageLoadedWhenBrowserIsHidden())
            frameworkOptions = frameworkOptions.withKeepPageLoadedWhenBrowserIsHidden();

        return frameworkOptions;
    }
#endif

    static webbridge::LoopbackResourceServer::Provider makeServerProvider (ResourceProvider provider)
    {
        return [provider = std::move (provider)] (
                   const String& path) -> std::optional<webbridge::LoopbackResourceServer::Answer>
        {
            if (auto resource = provider (path))
                return webbridge::LoopbackResourceServer::Answer { std::move (resource->data), resource->mimeType };
            return std::nullopt;
        };
    }

    String servedRoot() const
    {
        return server != nullptr && server->isListening() ? server->getRootUrl() : String();
    }

    String toServedUrl (const String& url) const
    {
        const auto root = servedRoot();

        if (root.isNotEmpty() && url.startsWith (providerRoot))
            return root + url.substring (providerRoot.length());

        return url;
    }

    String toProviderUrl (const String& url) const
    {
        const auto root = servedRoot();

        if (root.isNotEmpty() && url.startsWith (root))
            return providerRoot + url.substring (root.length());

        return url;
    }

    //==============================================================================
    bool handleNavigation (const String& url)
    {
        if (webbridge::isPacketUrl (url))
        {
            if (nativeIntegration)
                if (auto packet = webbridge::parsePacketUrl (url, token))
                    dispatch (sequencer.accept (std::move (*packet)));

            return false;
        }

        // A javascript: URL runs in the page; it does not replace it.
        if (url.startsWithIgnoreCase ("javascript:"))
            return true;

        if (!owner.pageAboutToLoad (toProviderUrl (url)))
            return false;

        // Whatever was meant for the page being left must not run in the next one.
        pageLoaded = false;

        if (server != nullptr)
            server->forgetScripts();

        return true;
    }

    void handleFinishedLoading (const String& url)
    {
        // The framework's child process starts on a blank page of its own; that is not ours.
        if (url == "about:blank" || url.isEmpty())
            return;

        pageLoaded = true;
        owner.pageFinishedLoading (toProviderUrl (url));
    }

    void timerCallback() override
    {
        stopTimer();
        dispatch (sequencer.skipGap());
    }

    void dispatch (std::vector<webbridge::Packet> packets)
    {
        // A listener may close the editor and so delete this view; stop as soon as it has.
        Component::SafePointer<WebBrowserComponent> alive { &owner };

        for (const auto& packet : packets)
            for (const auto& entry : packet.entries)
            {
                if (alive == nullptr)
                    return;

                if (auto message = webbridge::parseEntry (entry))
                    deliver (*message);
            }

        if (alive == nullptr)
            return;

        if (sequencer.hasWaitingPackets())
        {
            if (!isTimerRunning())
                startTimer (gapTimeoutMs);
        }
        else
        {
            stopTimer();
        }
    }

    void deliver (const webbridge::Message& message)
    {
        if (message.kind == webbridge::Message::Kind::evaluationResult)
        {
            const auto it = pendingEvaluations.find (message.evaluationId);

            if (it == pendingEvaluations.end())
                return;

            auto callback = std::move (it->second);
            pendingEvaluations.erase (it);

            if (message.failed)
                callback (EvaluationResult (EvaluationResult::Error {
                    EvaluationResult::Error::Type::javascriptException, message.errorMessage }));
            else
                callback (EvaluationResult (message.payload));

            return;
        }

        const Identifier id { message.eventId };

        for (const auto& [eventId, listener] : listeners)
            if (eventId == id && listener != nullptr)
                listener (message.payload);
    }

    //==============================================================================
    WebBrowserComponent& owner;
    const String token;
    const bool nativeIntegration;
    const std::vector<std::pair<Identifier, NativeEventListener>> listeners;
    ResourceProvider provider;
    std::unique_ptr<BrowserView> browser;
    std::unique_ptr<webbridge::LoopbackResourceServer> server;
    webbridge::BridgePacketSequencer sequencer;
    std::map<int64, EvaluationCallback> pendingEvaluations;
    int64 lastEvaluationId = 0;
    bool pageLoaded = false;
};

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& options)
    : pimpl (std::make_unique<Pimpl> (*this, options))
{
    setOpaque (true);
}

WebBrowserComponent::~WebBrowserComponent() = default;

const String& WebBrowserComponent::getResourceProviderRoot()
{
    return providerRoot;
}

void WebBrowserComponent::goToURL (const String& url, const StringArray* headers, const MemoryBlock* postData)
{
    pimpl->goToURL (url, headers, postData);
}

void WebBrowserComponent::stop()
{
    pimpl->getBrowser().stop();
}
void WebBrowserComponent::goBack()
{
    pimpl->getBrowser().goBack();
}
void WebBrowserComponent::goForward()
{
    pimpl->getBrowser().goForward();
}
void WebBrowserComponent::refresh()
{
    pimpl->getBrowser().refresh();
}

void WebBrowserComponent::evaluateJavascript (const String& script, EvaluationCallback callback)
{
    pimpl->evaluateJavascript (script, std::move (callback));
}

bool WebBrowserComponent::pageAboutToLoad (const String&)
{
    return true;
}
void WebBrowserComponent::pageFinishedLoading (const String&) {}
bool WebBrowserComponent::pageLoadHadNetworkError (const String&)
{
    return true;
}
void WebBrowserComponent::windowCloseRequest() {}
void WebBrowserComponent::newWindowAttemptingToLoad (const String&) {}

void WebBrowserComponent::resized()
{
    pimpl->getBrowser().setBounds (getLocalBounds());
}
} // namespace juce

#endif
