/*
 * Hands out one set of sounds per device rate and fills it on a single worker thread. A request
 * finds a set still in use, or builds one, publishes what needs no conversion and queues the rest
 * for the worker. The lock is not held while a sound is converted, so a request need not wait for
 * one. List and queue hold weak references, so a set lives as long as its callers keep it, or
 * until the worker finishes the sound in hand.
 */
#include "DeviceSoundCache.h"

#include "PlaybackMaths.h"
#include "SoundBank.h"

#include <algorithm>

namespace qr
{
namespace
{
    // The effects are short and wanted at once; the long music comes last.
    constexpr std::array<int, DeviceSounds::numSlots> conversionOrder { gulp, applaus, glasbruch, musik };

    void convertWithSoxr (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate, bool loop,
                          juce::AudioBuffer<float>& destination)
    {
        playback::convertToRate (source, sourceRate, targetRate, destination,
                                 loop ? playback::Ends::loop : playback::Ends::silence);
    }
} // namespace

// The thread starts while the members are being initialised, so worker must stay the last one
// declared: run() uses the others at once.
DeviceSoundCache::DeviceSoundCache (const Buffers& recordings, const Rates& recordingRates)
    : sources (recordings)
    , sourceRates (recordingRates)
    , converter (convertWithSoxr)
    , worker ([this] { run(); })
{
}

DeviceSoundCache::~DeviceSoundCache()
{
    {
        // Set under the lock, so that the worker cannot miss the wake-up between testing the flag
        // and going to sleep.
        const std::scoped_lock guard (lock);
        stopping = true;
        queue.clear();
    }

    wake.notify_all();
    worker.join();
}

std::shared_ptr<const DeviceSounds> DeviceSoundCache::soundsAt (double deviceRate)
{
    const std::scoped_lock guard (lock);

    std::erase_if (sets, [] (const auto& entry) { return entry.second.expired(); });

    // Holders let go without taking the lock, so a set may expire even after the sweep above; a
    // new one is then made.
    for (const auto& [rate, set] : sets)
        if (juce::approximatelyEqual (rate, deviceRate))
            if (auto inUse = set.lock())
                return inUse;

    auto fresh = std::make_shared<DeviceSounds> (deviceRate);
    auto needsConversion = false;

    for (int slot = 0; slot < DeviceSounds::numSlots; ++slot)
    {
        const auto& source = sources[(size_t) slot];

        if (source.getNumSamples() == 0 || source.getNumChannels() < 2)
            fresh->publish (slot, juce::AudioBuffer<float> (2, 0));
        else if (juce::approximatelyEqual (sourceRates[(size_t) slot], deviceRate))
            fresh->publishShared (slot, source); // the recording itself: no filter, no copy
        else
            needsConversion = true;
    }

    // Remembered before its sounds are ready, so a second request for this rate shares the set
    // instead of queueing another conversion.
    sets.emplace_back (deviceRate, fresh);

    if (needsConversion)
    {
        queue.push_back (fresh);
        wake.notify_one();
    }

    return fresh;
}

void DeviceSoundCache::setConverter (Converter newConverter)
{
    const std::scoped_lock guard (lock);
    converter = newConverter != nullptr ? std::move (newConverter) : Converter (convertWithSoxr);
}

void DeviceSoundCache::run()
{
    juce::Thread::setCurrentThreadName ("Quirlo sound conversion");

    for (;;)
    {
        std::weak_ptr<DeviceSounds> next;
        {
            std::unique_lock guard (lock);
            wake.wait (guard, [this] { return stopping || !queue.empty(); });

            if (stopping)
                return;

            next = std::move (queue.front());
            queue.pop_front();
        }

        convertAll (next);
    }
}

void DeviceSoundCache::convertAll (const std::weak_ptr<DeviceSounds>& target)
{
    for (auto slot : conversionOrder)
        if (!convertSlot (target, slot))
            return;
}

bool DeviceSoundCache::convertSlot (const std::weak_ptr<DeviceSounds>& target, int slot)
{
    Converter convert;
    {
        const std::scoped_lock guard (lock);

        if (stopping)
            return false;

        // A copy, so that setConverter() can replace the member while this one runs unlocked.
        convert = converter;
    }

    // A share for the length of one sound: when every processor has let go meanwhile, the set is
    // freed here, on this thread, and the rest of its work is skipped.
    const auto set = target.lock();

    if (set == nullptr)
        return false;

    // soundsAt() may have filled this slot already, and a slot is published only once.
    if (set->isPublished (slot))
        return true;

    juce::AudioBuffer<float> converted;
    convert (sources[(size_t) slot], sourceRates[(size_t) slot], set->getSampleRate(), slot == musik, converted);
    set->publish (slot, std::move (converted));
    return true;
}
} // namespace qr
