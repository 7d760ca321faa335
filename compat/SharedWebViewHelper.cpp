#include "SharedWebViewHelper.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

#include "HelperReaper.h"

#include <cerrno>
#include <juce_events/juce_events.h>
#include <unistd.h>

namespace webbridge
{
namespace
{
    // Not an owner: the helper goes when its last view does.
    std::weak_ptr<SharedWebViewHelper> running;
} // namespace

std::shared_ptr<SharedWebViewHelper> SharedWebViewHelper::get (const juce::File& program, const juce::String& userAgent)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto helper = running.lock(); helper != nullptr && !helper->hasEnded())
        return helper;

    auto started = WebViewProcess::launch (program, userAgent);

    if (started == nullptr)
        return nullptr;

    // The constructor is private, so make_shared cannot reach it.
    auto helper = std::shared_ptr<SharedWebViewHelper> (new SharedWebViewHelper (std::move (started)));
    helper->listen();
    running = helper;
    return helper;
}

SharedWebViewHelper::SharedWebViewHelper (std::unique_ptr<WebViewProcess> started)
    : process (std::move (started))
{
    // The reaper must outlive the release that hands it this helper, also when the framework
    // shuts down with releases waiting: objects deleted at shutdown go in reverse order of making.
    HelperReaper::get();
}

SharedWebViewHelper::~SharedWebViewHelper()
{
    if (std::exchange (listening, false))
        juce::LinuxEventLoop::unregisterFdCallback (process->getInputDescriptor());

    // The helper leaves when its input closes, which the reaper does first.
    HelperReaper::get().adopt (std::move (process));
}

int SharedWebViewHelper::open (View& view)
{
    const auto viewId = ++lastViewId;
    views.emplace (viewId, &view);
    send (viewId, "open");
    return viewId;
}

void SharedWebViewHelper::forget (int viewId)
{
    views.erase (viewId);
}

void SharedWebViewHelper::close (int viewId)
{
    forget (viewId);
    send (viewId, "close");
}

void SharedWebViewHelper::send (int viewId, const juce::String& name, const juce::var& params)
{
    if (!ended)
        process->send (encodeWebViewCommand (viewId, name, params));
}

void SharedWebViewHelper::listen()
{
    // The run loop may still call a callback that it collected before this helper was deleted.
    juce::LinuxEventLoop::registerFdCallback (process->getInputDescriptor(),
                                              [weakThis = weak_from_this()] (int)
                                              {
                                                  if (auto helper = weakThis.lock())
                                                      helper->readFromHelper();
                                              });
    listening = true;
}

void SharedWebViewHelper::readFromHelper()
{
    // A view told of its page may delete itself, and its owner may let the last hold go.
    const auto self = shared_from_this();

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
            end();
            return;
        }

        for (const auto& command : reader.read (buffer, (size_t) received))
            if (const auto view = views.find (command.view); view != views.end())
                view->second->helperSaid (command);

        if (reader.hasFailed())
            end();
    }
}

void SharedWebViewHelper::end()
{
    ended = true;

    if (std::exchange (listening, false))
        juce::LinuxEventLoop::unregisterFdCallback (process->getInputDescriptor());

    // Each told once; one told may delete others, which are then no longer here to be told.
    while (!views.empty())
    {
        auto* view = views.begin()->second;
        views.erase (views.begin());
        view->helperEnded();
    }
}
} // namespace webbridge

#endif
