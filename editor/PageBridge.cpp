#include "PageBridge.h"

#include "plugin/QuirloProcessor.h"

#include <BinaryData.h>

#include <array>
#include <cstdio>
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

    /** The trace switch, read from the environment once per process: empty when tracing is
        off, "1" for the standard error, otherwise the trace file's path. */
    const juce::String& traceFilePath()
    {
        static const juce::String path = juce::SystemStats::getEnvironmentVariable ("QUIRLO_TRACE", {});
        return path;
    }

    /** Appends "<event> <payload as one-line JSON>" and CR LF to the trace file, or writes it to
        the standard error; a file that cannot be opened loses the line silently. */
    void trace (const juce::String& eventId, const juce::var& payload)
    {
        const auto& path = traceFilePath();

        if (path.isEmpty())
            return;

        const auto line = (eventId + " " + juce::JSON::toString (payload, true) + "\n").replace ("\n", "\r\n");

        // A quick look from a terminal: QUIRLO_TRACE=1 host ...
        if (path == "1")
        {
            std::fputs (line.toRawUTF8(), stderr);
            std::fflush (stderr);
            return;
        }

        // Only absolute paths name a file; anything else would be taken relative to wherever
        // the host happens to run.
        if (!juce::File::isAbsolutePath (path))
            return;

        juce::FileOutputStream stream (juce::File (path), 16384);

        if (stream.openedOk())
            stream.writeText (line, false, false, nullptr);
    }

    bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
    }

    /** A payload member as a number, 0 when it is none. Text is not read as a number: the
        framework converts text with integer arithmetic that overflows on long digit runs. */
    double numberIn (const juce::var& payload, const char* name)
    {
        const auto& value = payload[name];
        return isNumber (value) ? (double) value : 0.0;
    }

    /** A payload member as a switch, off when it is no boolean or number (see numberIn). */
    bool switchIn (const juce::var& payload, const char* name)
    {
        const auto& value = payload[name];
        return isNumber (value) && (bool) value;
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
    const auto on = switchIn (payload, "on");
    const auto volume = (float) numberIn (payload, "vol");
    processor.setMusic (on, volume);
}

void sfxEvent (QuirloProcessor& processor, const juce::var& payload)
{
    trace ("sfx", payload);
    const auto slot = soundSlotForKey (payload["key"].toString());
    const auto volume = numberIn (payload, "vol");

    if (slot >= 1 && slot <= 3)
        processor.playEffect (slot, (float) volume);
}

void stateEvent (QuirloProcessor& processor, const juce::var& payload)
{
    trace ("state", payload);
    processor.setGameState (payload["json"].toString());
}
} // namespace pagebridge
