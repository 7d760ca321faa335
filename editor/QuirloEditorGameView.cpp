#include "QuirloEditor.h"

#include "PageBridge.h"

QuirloEditor::GameView::~GameView() = default;

void QuirloEditor::GameView::pageFinishedLoading (const juce::String&)
{
    // Added hidden by the editor: the game appears only once its page is there.
    setVisible (true);
}

juce::WebBrowserComponent::Options QuirloEditor::browserOptions()
{
    using Options = juce::WebBrowserComponent::Options;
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
