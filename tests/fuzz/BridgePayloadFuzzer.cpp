// Feeds arbitrary payloads to the page bridge's listeners, then lets the audio thread take what
// they queued. The first byte picks the event ("music", "sfx", "state"), the rest is the JSON text
// the page would send as its payload. It travels as the page's entry {"e": event, "p": payload},
// read by the bridge (webbridge::parseEntry) as in the web view, and the listener of whatever
// event the entry names gets it. Whatever arrives, the output stays finite and within the
// output level's reach.
#include "FuzzEnvironment.h"

#include "compat/WebBridgeProtocol.h"
#include "editor/PageBridge.h"

#include <algorithm>
#include <cmath>
#include <string>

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

    const fuzzing::PooledNamesForgotten pooledNamesForgotten;
    auto& processor = fuzzing::processor();

    // Made from the bytes as they are, malformed UTF-8 included: the bridge refuses what the JSON
    // reader cannot take, whatever string it is handed.
    static constexpr const char* events[] = { "music", "sfx", "state" };
    auto entry = std::string (R"({"e":")") + events[data[0] % 3] + R"(","p":)";
    entry.append (reinterpret_cast<const char*> (data + 1), size - 1);
    entry += "}";

    if (const auto message = webbridge::parseEntry (juce::String::fromUTF8 (entry.data(), (int) entry.size())))
    {
        if (message->eventId == "music")
            pagebridge::musicEvent (processor, message->payload);
        else if (message->eventId == "sfx")
            pagebridge::sfxEvent (processor, message->payload);
        else if (message->eventId == "state")
            pagebridge::stateEvent (processor, message->payload);
    }

    // A short block: the listeners are what is under test, and a voice or level they set shows in
    // its first samples. Every sample rendered is traced for coverage, so a longer block only
    // slows each input down.
    static juce::AudioBuffer<float> buffer (2, 16);
    static juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);

    // Every voice and the music at full level through +6 dB stays well below this. The comparison
    // is false for NaN and infinity as well.
    constexpr float ceiling = 64.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        fuzzing::require (std::all_of (samples, samples + buffer.getNumSamples(),
                                       [] (float sample) { return std::abs (sample) < ceiling; }));
    }

    return 0;
}
