// Feeds arbitrary payloads to the page bridge's listeners, then lets the audio thread take what
// they queued. The first byte picks the event ("music", "sfx", "state"), the rest is the JSON text
// the page would send. Whatever arrives, the output stays finite and within the output level's
// reach.
#include "FuzzEnvironment.h"

#include "editor/PageBridge.h"

#include <cmath>

// Builds the shared processor before the first input, so that decoding the recordings does not
// count against an input's time limit.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    auto& processor = fuzzing::processor();
    const auto payload = juce::JSON::parse (fuzzing::textOf (data + 1, size - 1));

    switch (data[0] % 3)
    {
        case 0:
            pagebridge::musicEvent (processor, payload);
            break;
        case 1:
            pagebridge::sfxEvent (processor, payload);
            break;
        default:
            pagebridge::stateEvent (processor, payload);
            break;
    }

    static juce::AudioBuffer<float> buffer (2, 64);
    static juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);

    // Every voice and the music at full level through +6 dB stays well below this.
    constexpr float ceiling = 64.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            fuzzing::require (std::isfinite (buffer.getSample (channel, i)) &&
                              std::abs (buffer.getSample (channel, i)) < ceiling);

    return 0;
}
