/*
 * Fills a set slot by slot and counts the slots, so that the last one wakes whoever waits for the
 * whole set.
 */
#include "DeviceSounds.h"

namespace qr
{
DeviceSounds::DeviceSounds (double deviceRate)
    : sampleRate (deviceRate)
{
}

DeviceSounds::DeviceSounds (double deviceRate, Buffers sounds)
    : sampleRate (deviceRate)
{
    for (int slot = 0; slot < numSlots; ++slot)
        publish (slot, std::move (sounds[(size_t) slot]));
}

bool DeviceSounds::waitUntilComplete (int timeoutMilliseconds) const
{
    return isComplete() || (completed.wait (timeoutMilliseconds) && isComplete());
}

void DeviceSounds::publish (int slot, juce::AudioBuffer<float>&& converted)
{
    jassert (!isPublished (slot));
    // The sound must be in its final place before the pointer goes out, as readers take no lock.
    owned[(size_t) slot] = std::move (converted);
    publishPointer (slot, &owned[(size_t) slot]);
}

void DeviceSounds::publishShared (int slot, const juce::AudioBuffer<float>& sound)
{
    jassert (!isPublished (slot));
    publishPointer (slot, &sound);
}

void DeviceSounds::publishPointer (int slot, const juce::AudioBuffer<float>* sound)
{
    // Release: whoever loads the pointer also sees every sample written before.
    slots[(size_t) slot].store (sound, std::memory_order_release);

    // fetch_add returns the count before adding: the fourth slot gets 3, and 3 + 1 equals
    // numSlots.
    if (published.fetch_add (1, std::memory_order_acq_rel) + 1 == numSlots)
        completed.signal();
}
} // namespace qr
