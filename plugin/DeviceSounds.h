#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace qr
{
/** The four recordings at one device rate, shared by every processor running at that rate. A
    slot is published once, by the thread that converted it, and never changes after; until then
    it reads as nullptr. Readers on the audio thread take a slot with one atomic load, so they
    never wait, lock or see half a sound. */
class DeviceSounds
{
public:
    static constexpr int numSlots = 4;
    using Buffers = std::array<juce::AudioBuffer<float>, numSlots>;

    /** A set still to be filled, slot by slot, by publish(). */
    explicit DeviceSounds (double deviceRate);

    /** A set whose sounds are all there already. */
    DeviceSounds (double deviceRate, Buffers sounds);

    double getSampleRate() const noexcept { return sampleRate; }

    /** The slot's sound at this rate, or nullptr while it is still being made. */
    const juce::AudioBuffer<float>* sound (int slot) const noexcept
    {
        return slots[(size_t) slot].load (std::memory_order_acquire);
    }

    bool isPublished (int slot) const noexcept { return sound (slot) != nullptr; }
    bool isComplete() const noexcept { return published.load (std::memory_order_acquire) == numSlots; }

    /** Waits until every slot is published or the time is up; for rendering that must not miss
        a sound (offline), never for the audio device. Returns isComplete(). */
    bool waitUntilComplete (int timeoutMilliseconds) const;

    /** Publishes a slot from a sound this set keeps from now on. Once per slot. */
    void publish (int slot, juce::AudioBuffer<float>&& converted);

    /** Publishes a slot that reads a buffer owned elsewhere, which must outlive this set. */
    void publishShared (int slot, const juce::AudioBuffer<float>& sound);

private:
    void publishPointer (int slot, const juce::AudioBuffer<float>* sound);

    double sampleRate;
    Buffers owned;
    std::array<std::atomic<const juce::AudioBuffer<float>*>, numSlots> slots {};
    std::atomic<int> published { 0 };
    juce::WaitableEvent completed { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSounds)
};
} // namespace qr
