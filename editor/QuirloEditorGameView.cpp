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
    auto* processor = &processorRef;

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
        .withInitialisationData ("savedState", processor->getGameState())
        .withEventListener ("sfx", [processor] (juce::var payload) { pagebridge::sfxEvent (*processor, payload); })
        .withEventListener ("music", [processor] (juce::var payload) { pagebridge::musicEvent (*processor, payload); })
        .withEventListener ("state", [processor] (juce::var payload) { pagebridge::stateEvent (*processor, payload); });
}
