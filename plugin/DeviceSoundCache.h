#pragma once

#include "DeviceSounds.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qr
{
/** The recordings converted to each device rate in use, once per rate per process. Asking for a
    rate returns its set at once; the conversion runs on a thread of its own, effects first, and
    publishes each sound when it is done. A set lives while a processor holds it; the cache only
    remembers it, so the last processor to let go of a rate frees its sounds, never the audio
    thread, which holds no share. */
class DeviceSoundCache
{
public:
    using Buffers = DeviceSounds::Buffers;
    using Rates = std::array<double, DeviceSounds::numSlots>;

    /** Converts one recording; the default is qr::playback::convertToRate. */
    using Converter = std::function<void (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                                          bool loop, juce::AudioBuffer<float>& destination)>;

    /** The recordings to convert, which must outlive the cache. */
    DeviceSoundCache (const Buffers& recordings, const Rates& recordingRates);

    /** Stops converting after the sound in hand and waits for the thread. */
    ~DeviceSoundCache();

    /** The set for this rate: the one in use if there is one, else a new one queued for conversion.
        Sounds already at this rate, and empty slots, are published at once. */
    std::shared_ptr<const DeviceSounds> soundsAt (double deviceRate);

    /** Replaces the conversion for what follows (nullptr: back to the library's); lets tests
        stand in a slow one. */
    void setConverter (Converter newConverter);

private:
    void run();
    void convertAll (const std::weak_ptr<DeviceSounds>& target);
    bool convertSlot (const std::weak_ptr<DeviceSounds>& target, int slot);

    // The recordings, not owned.
    const Buffers& sources;
    const Rates& sourceRates;

    // Everything below is guarded by lock; the sets themselves need no lock.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::pair<double, std::weak_ptr<DeviceSounds>>> sets;
    std::deque<std::weak_ptr<DeviceSounds>> queue;
    Converter converter;
    bool stopping = false;

    // Started here, so that asking for a rate costs no thread start; joined by the destructor.
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSoundCache)
};
} // namespace qr
