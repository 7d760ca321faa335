#include "OutOfProcessWebView.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include "DelayedRelease.h"
#include "ForeignWindowErrors.h"

namespace webbridge
{
namespace
{
    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        for (const auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object.release());
    }
} // namespace

juce::File OutOfProcessWebView::findHelper()
{
    // Inside a plug-in the executable file is the plug-in's own binary. A program started through
    // a link on the PATH knows its real place only from the kernel.
    const auto binary = juce::JUCEApplicationBase::isStandaloneApp()
                            ? juce::File::getSpecialLocation (juce::File::hostApplicationPath)
                            : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return binary.getSiblingFile (QUIRLO_WEBVIEW_HELPER);
}

OutOfProcessWebView::OutOfProcessWebView (const juce::File& helperProgram, const juce::String& userAgent)
    : helper (SharedWebViewHelper::get (helperProgram, userAgent))
{
    setOpaque (true);

    if (helper == nullptr)
        return;

    viewId = helper->open (*this);
    listening = true;
}

OutOfProcessWebView::~OutOfProcessWebView()
{
    if (helper == nullptr)
        return;

    helper->forget (viewId);
    detachEmbedded();

    // Behind the embedding component's release, as in the framework, where the page's window
    // stays with it until that component has gone. The last view to go ends the helper.
    DelayedRelease::schedule ([shared = std::move (helper), id = viewId] { shared->close (id); });
}

void OutOfProcessWebView::goToURL (const juce::String& url, const juce::StringArray*, const juce::MemoryBlock*)
{
    sendCommand ("goToURL", makeObject ({ { "url", url } }));
}

void OutOfProcessWebView::stop()
{
    sendCommand ("stop");
}

void OutOfProcessWebView::goBack()
{
    sendCommand ("goBack");
}

void OutOfProcessWebView::goForward()
{
    sendCommand ("goForward");
}

void OutOfProcessWebView::refresh()
{
    sendCommand ("refresh");
}

bool OutOfProcessWebView::pageAboutToLoad (const juce::String&)
{
    return true;
}

void OutOfProcessWebView::pageFinishedLoading (const juce::String&) {}

bool OutOfProcessWebView::pageLoadHadNetworkError (const juce::String&)
{
    return true;
}

void OutOfProcessWebView::windowCloseRequest() {}

void OutOfProcessWebView::newWindowAttemptingToLoad (const juce::String&) {}

void OutOfProcessWebView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void OutOfProcessWebView::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

//==============================================================================
void OutOfProcessWebView::sendCommand (const juce::String& name, const juce::var& params)
{
    if (listening)
        helper->send (viewId, name, params);
}

void OutOfProcessWebView::helperSaid (const WebViewCommand& command)
{
    if (command.name == "window")
    {
        if (!windowId.has_value())
            embed ((unsigned long) (juce::int64) command.params.getProperty ("id", 0));
    }
    else
    {
        handle (command);
    }
}

void OutOfProcessWebView::helperEnded()
{
    listening = false;

    if (embedded == nullptr)
    {
        if (onHelperEnded != nullptr)
            onHelperEnded();

        return;
    }

    // Its window has gone with it; the embedding component must not touch it again.
    detachEmbedded();

    if (onHelperLost != nullptr)
        onHelperLost();
}

void OutOfProcessWebView::embed (unsigned long window)
{
    windowId = window;
    ForeignWindowErrors::tolerate (window);
    embedded = std::make_unique<juce::XEmbedComponent> (window);
    addAndMakeVisible (*embedded);
    resized();
}

void OutOfProcessWebView::detachEmbedded()
{
    if (embedded == nullptr)
        return;

    // Once cut off from the helper's window, the embedding component queues no more callbacks;
    // it goes when those it has queued have run (see DelayedRelease).
    embedded->removeClient();
    removeChildComponent (embedded.get());

    DelayedRelease::schedule (
        [component = std::shared_ptr<juce::XEmbedComponent> (std::move (embedded)),
         window = windowId.value_or (0)]() mutable
        {
            component.reset();
            ForeignWindowErrors::forget (window);
        });
}

void OutOfProcessWebView::handle (const WebViewCommand& command)
{
    const auto url = command.params.getProperty ("url", {}).toString();

    if (command.name == "pageAboutToLoad")
        answerNavigation (command.params);
    else if (command.name == "pageFinishedLoading")
        pageFinishedLoading (url);
    else if (command.name == "newWindowAttemptingToLoad")
        newWindowAttemptingToLoad (url);
    else if (command.name == "windowCloseRequest")
        windowCloseRequest();
    else if (command.name == "pageLoadHadNetworkError")
        showNetworkError (command.params.getProperty ("error", "Unknown error").toString());
}

void OutOfProcessWebView::showNetworkError (const juce::String& error)
{
    const juce::Component::SafePointer<OutOfProcessWebView> alive { this };

    if (pageLoadHadNetworkError (error) && alive != nullptr)
        goToURL ("data:text/plain," + error);
}

void OutOfProcessWebView::answerNavigation (const juce::var& params)
{
    const auto decisionId = (juce::int64) params.getProperty ("decision_id", 0);

    // The helper holds the navigation until it hears back, so every decision is answered, unless
    // the callback deleted this view (and with it the page).
    const juce::Component::SafePointer<OutOfProcessWebView> alive { this };
    const auto allow = pageAboutToLoad (params.getProperty ("url", {}).toString());

    if (alive != nullptr && decisionId != 0)
        sendCommand ("decision", makeObject ({ { "decision_id", decisionId }, { "allow", allow } }));
}

} // namespace webbridge

#endif
