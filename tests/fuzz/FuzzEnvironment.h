#pragma once

// What every fuzz target shares: the framework started once on the fuzzing thread, which thereby
// becomes the message thread, and processors that live for the whole run as they do in a host.
#include "plugin/QuirloProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The entry points libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace fuzzing
{
inline void startFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

/** A processor prepared like a host's, shared by every input of a run. It runs at the music's own
    rate: converting the recordings to another rate is minutes of work under the sanitizers and
    coverage, and the inputs reach nothing in the conversion. */
inline QuirloProcessor& processor()
{
    startFramework();
    static const auto instance = []
    {
        const juce::SharedResourcePointer<qr::SoundBank> bank;
        const auto rate = bank->sampleRates[qr::musik] > 0.0 ? bank->sampleRates[qr::musik] : 48000.0;
        auto made = std::make_unique<QuirloProcessor>();
        made->setRateAndBufferSizeDetails (rate, 64);
        made->prepareToPlay (rate, 64);
        return made;
    }();
    return *instance;
}

inline juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

/** Stops the run with the input saved as a crash when an invariant does not hold. */
inline void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace fuzzing
