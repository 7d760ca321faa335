#include "HelperReaper.h"

#if JUCE_MAJOR_VERSION < 8 && JUCE_LINUX

namespace webbridge
{
class HelperReaper::Worker final : public juce::Thread
{
public:
    explicit Worker (HelperReaper& ownerToUse)
        : juce::Thread ("quirlo helper reaper")
        , owner (ownerToUse)
    {
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        notify();
        // Ending one process takes at most the grace, termination and kill periods; the
        // thread leaves between two of them.
        stopThread (-1);
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            std::shared_ptr<WebViewProcess> next;

            {
                const juce::ScopedLock sl (owner.lock);

                if (!owner.waiting.empty())
                {
                    next = std::move (owner.waiting.front());
                    owner.waiting.pop_front();
                }
            }

            if (next != nullptr)
                next.reset();
            else
                wait (-1);
        }
    }

private:
    HelperReaper& owner;
};

JUCE_IMPLEMENT_SINGLETON (HelperReaper)

HelperReaper::HelperReaper()
    : worker (std::make_unique<Worker> (*this))
{
    worker->startThread();
}

HelperReaper::~HelperReaper()
{
    worker.reset();

    // The rest are ended here: the plug-in's code may be unloaded after the framework has gone.
    std::deque<std::shared_ptr<WebViewProcess>> rest;

    {
        const juce::ScopedLock sl (lock);
        rest.swap (waiting);
    }

    rest.clear();
    clearSingletonInstance();
}

HelperReaper& HelperReaper::get()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return *getInstance();
}

void HelperReaper::adopt (std::shared_ptr<WebViewProcess> process)
{
    if (process == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        waiting.push_back (std::move (process));
    }

    worker->notify();
}
} // namespace webbridge

#endif
