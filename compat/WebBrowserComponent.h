#pragma once

/*  The web view with native integration (resource provider, `window.__JUCE__`, event listeners,
    script evaluation) that newer JUCE versions offer, built for JUCE 7, so that the editor is written
    once against `juce::WebBrowserComponent` and compiles unchanged on either.

    Name: JUCE 7 already has a `juce::WebBrowserComponent` without these features. Every target that
    compiles the framework is built with WebBrowserComponent=JuceSevenWebBrowserComponent (see
    compat/webview.cmake), so the framework's own class, in its headers and in its module source alike,
    is `juce::JuceSevenWebBrowserComponent`; this header then drops the macro and declares the
    class the editor names. Include this header, not juce_gui_extra, wherever the web view is used.

    How it works on JUCE 7 (Linux: WebKitGTK in a child process):
    - Resources: a loopback-only HTTP server per view (LoopbackResourceServer) answers the page's
      requests from the resource provider alone, under http://127.0.0.1:<port>/<token>/ with a
      secret per-view token; getResourceProviderRoot() is a fixed root that goToURL translates.
    - `window.__JUCE__`: a script injected at the start of every HTML document the provider serves.
    - Page to native: the page navigates hidden iframes to juce-bridge://<token>/... with the
      events of one task per navigation; pageAboutToLoad cancels those navigations and hands the
      events, put in order and without repeats, to the listeners on the message thread.
    - Native to page: goToURL ("javascript:...") once the page has finished loading.
    - The browser runs in our helper program (OutOfProcessWebView). Without the helper only our
      own application falls back to the framework's browser, which forks the calling process; a
      plug-in shows nothing rather than fork its host. When the helper is missing or does not
      start, or the provider has no document for goToURL, the owner learns why through
      pageLoadHadNetworkError, from the message loop; so it does when the helper ends while it
      shows the page (killed, crashed, or its web process died): the page is gone then.

    On JUCE 8 or later this header only includes the framework, whose class has the same shape. */

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_MAJOR_VERSION < 8

#if !defined(WebBrowserComponent)
#error "Build with WebBrowserComponent=JuceSevenWebBrowserComponent (compat/webview.cmake)"
#endif
#undef WebBrowserComponent

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace juce
{
class WebBrowserComponent : public Component
{
public:
    //==============================================================================
    struct Resource
    {
        std::vector<std::byte> data;
        String mimeType;
    };

    /** Answers a request of the page; the path begins with "/" and is relative to the root. */
    using ResourceProvider = std::function<std::optional<Resource> (const String& path)>;

    /** Called on the message thread with the payload of an event from the page. */
    using NativeEventListener = std::function<void (var)>;

    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type
            {
                unsupportedReturnType,
                javascriptException,
                unknown
            };

            Type type = Type::unknown;
            String message;
        };

        explicit EvaluationResult (const var& result)
            : value (result)
        {
        }
        explicit EvaluationResult (const Error& error)
            : value (error)
        {
        }

        const var* getResult() const { return std::get_if<var> (&value); }
        const Error* getError() const { return std::get_if<Error> (&value); }

    private:
        std::variant<var, Error> value;
    };

    using EvaluationCallback = std::function<void (EvaluationResult)>;

    //==============================================================================
    /** An immutable set of options; every with... returns a changed copy. */
    class Options
    {
    public:
        enum class Backend
        {
            defaultBackend,
            ie,
            webview2
        };

        /** Options of the Windows web view; kept but without effect on other systems. */
        class WinWebView2
        {
        public:
            [[nodiscard]] WinWebView2 withDLLLocation (const File& location) const
            {
                return with (&WinWebView2::dllLocation, location);
            }
            [[nodiscard]] WinWebView2 withUserDataFolder (const File& folder) const
            {
                return with (&WinWebView2::userDataFolder, folder);
            }
            [[nodiscard]] WinWebView2 withStatusBarDisabled() const
            {
                return with (&WinWebView2::statusBarDisabled, true);
            }
            [[nodiscard]] WinWebView2 withBuiltInErrorPageDisabled() const
            {
                return with (&WinWebView2::builtInErrorPageDisabled, true);
            }
            [[nodiscard]] WinWebView2 withBackgroundColour (const Colour& colour) const
            {
                return with (&WinWebView2::backgroundColour, colour);
            }

            File getDLLLocation() const { return dllLocation; }
            File getUserDataFolder() const { return userDataFolder; }
            bool getIsStatusBarDisabled() const noexcept { return statusBarDisabled; }
            bool getIsBuiltInErrorPageDisabled() const noexcept { return builtInErrorPageDisabled; }
            Colour getBackgroundColour() const { return backgroundColour; }

        private:
            template <typename Member, typename Value>
            WinWebView2 with (Member WinWebView2::*member, const Value& value) const
            {
                auto copy = *this;
                copy.*member = value;
                return copy;
            }

            File dllLocation, userDataFolder;
            bool statusBarDisabled = false, builtInErrorPageDisabled = false;
            Colour backgroundColour;
        };

        struct ResourceProviderSettings
        {
            ResourceProvider provider;
            std::optional<String> allowedOrigin;
        };

        [[nodiscard]] Options withBackend (Backend newBackend) const { return with (&Options::backend, newBackend); }
        [[nodiscard]] Options withWinWebView2Options (const WinWebView2& options) const
        {
            return with (&Options::winWebView2, options);
        }
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const
        {
            return with (&Options::nativeIntegration, enabled);
        }
        [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const
        {
            return with (&Options::keepPageLoaded, true);
        }
        [[nodiscard]] Options withUserAgent (String agent) const { return with (&Options::userAgent, agent); }
        [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                    std::optional<String> allowedOrigin = std::nullopt) const
        {
            return with (&Options::resourceProvider,
                         ResourceProviderSettings { std::move (provider), std::move (allowedOrigin) });
        }
        /** Several values under one name all reach the page, as an array in the order given. */
        [[nodiscard]] Options withInitialisationData (StringRef name, const var& value) const
        {
            auto copy = *this;
            copy.initialisationData.push_back ({ String (name), value });
            return copy;
        }
        [[nodiscard]] Options withEventListener (const Identifier& eventId, NativeEventListener listener) const
        {
            auto copy = *this;
            copy.eventListeners.push_back ({ eventId, std::move (listener) });
            return copy;
        }
        [[nodiscard]] Options withUserScript (StringRef script) const
        {
            auto copy = *this;
            copy.userScripts.add (String (script));
            return copy;
        }

        Backend getBackend() const noexcept { return backend; }
        WinWebView2 getWinWebView2BackendOptions() const { return winWebView2; }
        bool getNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
        bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
        String getUserAgent() const { return userAgent; }
        const ResourceProviderSettings& getResourceProvider() const noexcept { return resourceProvider; }
        const std::vector<std::pair<String, var>>& getInitialisationData() const noexcept { return initialisationData; }
        const std::vector<std::pair<Identifier, NativeEventListener>>& getEventListeners() const noexcept
        {
            return eventListeners;
        }
        const StringArray& getUserScripts() const noexcept { return userScripts; }

    private:
        template <typename Member, typename Value>
        Options with (Member Options::*member, Value value) const
        {
            auto copy = *this;
            copy.*member = std::move (value);
            return copy;
        }

        Backend backend = Backend::defaultBackend;
        WinWebView2 winWebView2;
        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        String userAgent;
        ResourceProviderSettings resourceProvider;
        std::vector<std::pair<String, var>> initialisationData;
        std::vector<std::pair<Identifier, NativeEventListener>> eventListeners;
        StringArray userScripts;
    };

    //==============================================================================
    WebBrowserComponent()
        : WebBrowserComponent (Options {})
    {
    }
    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    /** The root under which the resource provider's answers appear; goToURL maps it onto the
        view's own server. */
    static const String& getResourceProviderRoot();

    void goToURL (const String& url, const StringArray* headers = nullptr, const MemoryBlock* postData = nullptr);
    void stop();
    void goBack();
    void goForward();
    void refresh();

    /** Runs the script in the loaded page. Before a page has finished loading it does nothing
        (a callback then gets an error at once). */
    void evaluateJavascript (const String& script, EvaluationCallback callback = nullptr);

    //==============================================================================
    /** A navigation of the page; return false to cancel it. Bridge traffic never comes here. */
    virtual bool pageAboutToLoad (const String& newURL);
    /** A page has finished loading (URLs under the provider root are given in that form). */
    virtual void pageFinishedLoading (const String& url);
    virtual bool pageLoadHadNetworkError (const String& errorInfo);
    virtual void windowCloseRequest();
    virtual void newWindowAttemptingToLoad (const String& newURL);

    /** @internal */
    void resized() override;

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};
} // namespace juce

#endif
