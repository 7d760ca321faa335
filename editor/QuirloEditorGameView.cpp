/*
 * Takes the game's web view from hidden to shown, lost or failed, and builds the options that tie
 * its page to the processor. A finished load shows the view, a lost helper program asks the editor
 * for a replacement, and any other error ends in a line for the user. Changes of visibility or
 * parent lead to one check, which tells a loaded page when its shown state has changed.
 */
#include "QuirloEditor.h"

#include "PageBridge.h"

#include <utility>

QuirloEditor::GameView::~GameView() = default;

void QuirloEditor::GameView::pageFinishedLoading (const juce::String&)
{
    // Added hidden by the editor: the game appears only once its page is there. A load that
    // failed also finishes, on whatever the browser put up in its stead.
    if (!failed)
    {
        // Set before the view is shown: setVisible calls visibilityChanged, and a page not yet
        // marked as loaded is told nothing.
        loaded = true;
        setVisible (true);

        if (onShown != nullptr)
            onShown();
    }
}

void QuirloEditor::GameView::visibilityChanged()
{
    juce::WebBrowserComponent::visibilityChanged();
    tellPageWhetherShown();
}

// Taking the view out of a closing editor lands here too: without a parent it no longer shows, and
// a loaded page is told so.
void QuirloEditor::GameView::parentHierarchyChanged()
{
    juce::WebBrowserComponent::parentHierarchyChanged();
    tellPageWhetherShown();
}

void QuirloEditor::GameView::tellPageWhetherShown()
{
    const auto shown = isShowing();

    // Until the page has loaded, the exchange is not even reached, so toldShown keeps its starting
    // value of true. A page that loads on screen therefore gets no call, while one that loads
    // inside a hidden editor is told false at once.
    if (!loaded || std::exchange (toldShown, shown) == shown)
        return;

    const juce::String flag = shown ? "true" : "false";
    evaluateJavascript ("window.quirloEditorShown = " + flag +
                        "; window.quirloSetEditorShown && window.quirloSetEditorShown(" + flag + ");");
}

bool QuirloEditor::GameView::isLoss (const juce::String& errorInfo)
{
    return errorInfo.contains ("helper program has ended");
}

bool QuirloEditor::GameView::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    juce::Logger::writeToLog ("Quirlo: the game view cannot show its page: " + errorInfo);
    setVisible (false);

    if (isLoss (errorInfo) && !failed)
    {
        lost = true;

        if (onLost != nullptr)
            onLost();

        return false;
    }

    // Only the first failure is reported; failed is never cleared, so later ones just reach the
    // log.
    if (!std::exchange (failed, true) && onUnavailable != nullptr)
        onUnavailable (describeFailure (errorInfo));

    // No error page: the editor says what went wrong in the view's place.
    return false;
}

juce::String QuirloEditor::GameView::describeFailure (const juce::String& errorInfo)
{
    // The first matching phrase wins, and a text with none of them gets the general line about the
    // page.
    const auto reason = errorInfo.contains ("helper program is missing")
                            ? "das Hilfsprogramm quirlo-webview fehlt neben dem Plugin."
                        : errorInfo.contains ("helper program did not start")
                            ? juce::String::fromUTF8 ("das Hilfsprogramm quirlo-webview ließ sich nicht starten.")
                        : errorInfo.contains ("helper program keeps ending")
                            ? juce::String::fromUTF8 ("das Hilfsprogramm quirlo-webview stürzt immer wieder ab.")
                            : juce::String::fromUTF8 ("die Seite des Spiels ließ sich nicht laden.");
    return "Die Spielansicht konnte nicht gestartet werden: " + juce::String (reason);
}

juce::WebBrowserComponent::Options QuirloEditor::browserOptions()
{
    using Options = juce::WebBrowserComponent::Options;
    // The listeners hold the processor, not the editor, because the view may be kept running after
    // this editor is gone.
    auto* audio = &processorRef;

    return Options {}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (
            Options::WinWebView2 {}
                .withUserDataFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                         .getChildFile ("Velmora Soft")
                                         .getChildFile ("Quirlo")
                                         .getChildFile ("WebView2"))
                .withStatusBarDisabled()
                .withBuiltInErrorPageDisabled()
                .withBackgroundColour (juce::Colour (0xff061430)))
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return pagebridge::pageResource (path); })
        .withInitialisationData ("savedState", audio->getGameState())
        .withEventListener ("sfx", [audio] (juce::var payload) { pagebridge::sfxEvent (*audio, payload); })
        .withEventListener ("music", [audio] (juce::var payload) { pagebridge::musicEvent (*audio, payload); })
        .withEventListener ("state", [audio] (juce::var payload) { pagebridge::stateEvent (*audio, payload); });
}
