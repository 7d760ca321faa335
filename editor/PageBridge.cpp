#include "PageBridge.h"

#include "plugin/QuirloProcessor.h"

#include <BinaryData.h>

#include <array>
#include <cstring>

namespace pagebridge
{
namespace
{
    juce::WebBrowserComponent::Resource copyOf (const char* data, int size, const char* mimeType)
    {
        const auto* bytes = reinterpret_cast<const std::byte*> (data);
        return { std::vector<std::byte> (bytes, bytes + size), mimeType };
    }

    /** The trace file's path, read from the environment once per process; empty when tracing
        is off. */
    const juce::String& traceFilePath()
    {
        static const juce::String path = juce::SystemStats::getEnvironmentVariable ("QUIRLO_TRACE", {});
        return path;
    }

    /** Appends "<event> <payload as one-line JSON>" and CR LF to the trace file; a file that
        cannot be opened loses the line silently. */
    void trace (const juce::String& eventId, const juce::var& payload)
    {
        const auto& path = traceFilePath();

        if (path.isEmpty())
            return;

        const auto line = eventId + " " + juce::JSON::toString (payload, true) + "\n";

        // Only absolute paths name a file; anything else would be taken relative to wherever
        // the host happens to run.
        if (!juce::File::isAbsolutePath (path))
            return;

        juce::FileOutputStream stream (juce::File (path), 16384);

        if (stream.openedOk())
            stream.writeText (line.replace ("\n", "\r\n"), false, false, nullptr);
    }
} // namespace

std::optional<juce::WebBrowserComponent::Resource> pageResource (const juce::String& path)
{
    const auto page = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    if (page == "/" || page == "/index.html")
        return copyOf (BinaryData::index_html, BinaryData::index_htmlSize, "text/html");

    if (page == "/three.min.js")
        return copyOf (BinaryData::three_min_js, BinaryData::three_min_jsSize, "text/javascript");

    return std::nullopt;
}

int soundSlotForKey (const juce::String& key)
{
    static constexpr std::array<const char*, 4> keys { "musik", "gulp", "applaus", "glasbruch" };

    for (size_t slot = 0; slot < keys.size(); ++slot)
        if (key == keys[slot])
            return (int) slot;

    return -1;
}

void musicEvent (QuirloProcessor& processor, const juce::var& payload)
{
    trace ("music", payload);
    const auto on = (bool) payload["on"];
    const auto volume = (float) (double) payload["vol"];
    processor.setMusic (on, volume);
}

void sfxEvent (QuirloProcessor& processor, const juce::var& payload)
{
    trace ("sfx", payload);
    const auto slot = soundSlotForKey (payload["key"].toString());
    const auto volume = (double) payload["vol"];

    if (slot >= 1 && slot <= 3)
        processor.playEffect (slot, (float) volume);
}

void stateEvent (QuirloProcessor& processor, const juce::var& payload)
{
    trace ("state", payload);
    processor.setGameState (payload["json"].toString());
}
} // namespace pagebridge
