#pragma once

// What every fuzz target shares: the framework started once on the fuzzing thread, which thereby
// becomes the message thread, and processors that live for the whole run as they do in a host.
#include "plugin/QuirloProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

// The entry points libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace fuzzing
{
namespace detail
{
    inline std::unique_ptr<QuirloProcessor>& sharedProcessor()
    {
        static std::unique_ptr<QuirloProcessor> instance;
        return instance;
    }

    /** Ends a run as a host ends: the processor first, then the framework. The framework's shutdown
        uses function-local statics it makes lazily, some only while a processor is built (the list of
        objects deleted at shutdown, once a timer starts). Static destructors and exit handlers run in
        the reverse order of their registration, so this is registered again after the processor
        exists; the first call does the work. */
    inline void endSession()
    {
        static bool ended = false;

        if (std::exchange (ended, true))
            return;

        sharedProcessor().reset();
        juce::shutdownJuce_GUI();
    }
} // namespace detail

inline void startFramework()
{
    static const bool started = []
    {
        juce::initialiseJuce_GUI();
        std::atexit (detail::endSession);
        return true;
    }();

    juce::ignoreUnused (started);
}

/** A processor prepared like a host's, shared by every input of a run. It runs at the music's own
    rate, so only the effects are converted, and it waits for them before the first input: the
    inputs reach nothing in the conversion, and a conversion running beside them under the
    sanitizers holds up the allocator long enough to trip libFuzzer's time limit per input. */
inline QuirloProcessor& processor()
{
    auto& instance = detail::sharedProcessor();

    if (instance == nullptr)
    {
        startFramework();
        const juce::SharedResourcePointer<qr::SoundBank> bank;
        const auto rate = bank->sampleRates[qr::musik] > 0.0 ? bank->sampleRates[qr::musik] : 48000.0;
        instance = std::make_unique<QuirloProcessor>();
        instance->setRateAndBufferSizeDetails (rate, 64);
        instance->prepareToPlay (rate, 64);
        bank->conversions.soundsAt (rate)->waitUntilComplete (10 * 60 * 1000);
        std::atexit (detail::endSession);
    }

    return *instance;
}

/** The bytes as a string, malformed UTF-8 included: String::fromUTF8 keeps them as they are, and
    walking such a string reads past its end, so only code that checks before it walks may get one. */
inline juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

/** Lets go, when an input is done, of the names (XML elements and attributes, JSON members) it
    added to the framework's pool of names. The pool lets go of unused names only every 30 seconds,
    so a fuzzer's random names pile up by the ten thousand: every name read is looked up among them,
    and libFuzzer takes the growth for a leak and runs the input again to find it. A host's pool
    holds the names of its projects. */
struct PooledNamesForgotten
{
    ~PooledNamesForgotten() { juce::StringPool::getGlobalPool().garbageCollect(); }
};

/** Stops the run with the input saved as a crash when an invariant does not hold. */
inline void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace fuzzing
