#include "OutOfProcessWebView.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include "DelayedRelease.h"
#include "ForeignWindowErrors.h"
#include "HelperReaper.h"

#include <cerrno>
#include <unistd.h>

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

OutOfProcessWebView::OutOfProcessWebView (const juce::File& helper, const juce::String& userAgent)
    : process (WebViewProcess::launch (helper, userAgent))
{
    // The reaper must outlive the releases that hand it this child, also when the framework
    // shuts down with releases waiting: objects deleted at shutdown go in reverse order of making.
    HelperReaper::get();

    setOpaque (true);

    if (process == nullptr)
        return;

    // The run loop may still call a callback that it collected before this view was deleted;
    // the safe pointer is empty by then.
    juce::Component::SafePointer<OutOfProcessWebView> safeThis { this };
    juce::LinuxEventLoop::registerFdCallback (process->getInputDescriptor(),
                                              [safeThis] (int)
                                              {
                                                  if (auto* view = safeThis.getComponent())
                                                      view->readFromChild();
                                              });
    listening = true;
}

OutOfProcessWebView::~OutOfProcessWebView()
{
    stopListening();
    detachEmbedded();

    // Behind the embedding component's release, as in the framework, where the child's window
    // stays with it until that component has gone.
    DelayedRelease::schedule (
        [child = std::shared_ptr<WebViewProcess> (std::move (process)),
         childHasWindow = reader.getWindowId().has_value()]() mutable
        {
            // A child that has not sent its window yet is still starting and
            // would lose the command; it leaves when its input closes all the same.
            if (child != nullptr && childHasWindow)
                child->send (encodeWebViewCommand ("quit"));

            HelperReaper::get().adopt (std::move (child));
        });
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
    if (process != nullptr)
        process->send (encodeWebViewCommand (name, params));
}

void OutOfProcessWebView::readFromChild()
{
    const juce::Component::SafePointer<OutOfProcessWebView> alive { this };

    while (listening)
    {
        char buffer[16384];
        const auto received = ::read (process->getInputDescriptor(), buffer, sizeof (buffer));

        if (received < 0 && errno == EINTR)
            continue;

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        if (received <= 0)
        {
            // The child has gone; it is reaped when the view closes.
            stopListening();

            if (embedded == nullptr)
            {
                if (onHelperEnded != nullptr)
                    onHelperEnded();
            }
            else
            {
                // Its window has gone with it; the embedding component must not touch it again.
                detachEmbedded();

                if (onHelperLost != nullptr)
                    onHelperLost();
            }

            return;
        }

        const auto commands = reader.read (buffer, (size_t) received);

        if (embedded == nullptr)
            if (const auto windowId = reader.getWindowId())
                embed (*windowId);

        for (const auto& command : commands)
        {
            handle (command);

            if (alive == nullptr)
                return;
        }

        if (reader.hasFailed())
            stopListening();
    }
}

void OutOfProcessWebView::embed (unsigned long windowId)
{
    ForeignWindowErrors::tolerate (windowId);
    embedded = std::make_unique<juce::XEmbedComponent> (windowId);
    addAndMakeVisible (*embedded);
    resized();
}

void OutOfProcessWebView::detachEmbedded()
{
    if (embedded == nullptr)
        return;

    // Once cut off from the child's window, the embedding component queues no more callbacks;
    // it goes when those it has queued have run (see DelayedRelease).
    embedded->removeClient();
    removeChildComponent (embedded.get());

    DelayedRelease::schedule (
        [window = std::shared_ptr<juce::XEmbedComponent> (std::move (embedded)),
         windowId = reader.getWindowId().value_or (0)]() mutable
        {
            window.reset();
            ForeignWindowErrors::forget (windowId);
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

    // The child holds the navigation until it hears back, so every decision is answered, unless
    // the callback deleted this view (and with it the child).
    const juce::Component::SafePointer<OutOfProcessWebView> alive { this };
    const auto allow = pageAboutToLoad (params.getProperty ("url", {}).toString());

    if (alive != nullptr && decisionId != 0)
        sendCommand ("decision", makeObject ({ { "decision_id", decisionId }, { "allow", allow } }));
}

void OutOfProcessWebView::stopListening()
{
    if (std::exchange (listening, false))
        juce::LinuxEventLoop::unregisterFdCallback (process->getInputDescriptor());
}
} // namespace webbridge

#endif
