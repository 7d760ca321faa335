/*
 * Packs commands into length-prefixed JSON frames and turns a byte stream back into commands.
 * read() buffers the new bytes and takes frames until one is incomplete or the stream fails.
 * takeFrame() only advances an offset; read() cuts the used bytes off once, at the end.
 */
#include "WebViewCommandReader.h"

#if JUCE_MAJOR_VERSION < 8

#include <cstring>

namespace webbridge
{
namespace
{
    const juce::Identifier cmdKey { "cmd" };
    const juce::Identifier viewKey { "view" };
    const juce::Identifier paramsKey { "params" };
} // namespace

juce::MemoryBlock encodeWebViewCommand (int view, const juce::String& name, const juce::var& params)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (cmdKey, name);
    object->setProperty (viewKey, view);

    if (!params.isVoid())
        object->setProperty (paramsKey, params);

    const auto json = juce::JSON::toString (juce::var (object.release()), true);
    const auto length = json.getNumBytesAsUTF8();

    juce::MemoryBlock frame;
    frame.append (&length, sizeof (length));
    frame.append (json.toRawUTF8(), length);
    return frame;
}

std::vector<WebViewCommand> WebViewCommandReader::read (const void* data, size_t size)
{
    std::vector<WebViewCommand> commands;

    if (failed)
        return commands;

    pending.append (data, size);

    while (!failed)
    {
        if (auto command = takeFrame())
        {
            if (!command->name.isEmpty())
                commands.push_back (std::move (*command));
        }
        else
        {
            break;
        }
    }

    // Drop what has been read, so that a long session does not keep every byte it received.
    pending.removeSection (0, consumed);
    consumed = 0;
    return commands;
}

std::optional<WebViewCommand> WebViewCommandReader::takeFrame()
{
    const auto available = pending.getSize() - consumed;
    size_t length = 0;

    if (available < sizeof (length))
        return std::nullopt;

    const auto* start = static_cast<const char*> (pending.getData()) + consumed;
    // Copied, since a frame may start at an offset unaligned for size_t.
    std::memcpy (&length, start, sizeof (length));

    // Tested before waiting for the text; the limit also keeps the length within int for the cast
    // below.
    if (length > maximumFrameBytes)
    {
        failed = true;
        return std::nullopt;
    }

    // Nothing is consumed yet, so the next read() tries this frame again: with 10 bytes of text
    // here and a length of 15, 5 are still to come.
    if (available - sizeof (length) < length)
        return std::nullopt;

    // Advanced before parsing, so that unusable text is passed over, not read again.
    consumed += sizeof (length) + length;

    const auto object = juce::JSON::fromString (juce::String::fromUTF8 (start + sizeof (length), (int) length));

    // An empty name marks a frame that is consumed but carries no command.
    if (!object.isObject())
        return WebViewCommand {};

    // Without "cmd" the name is empty, and read() drops the command.
    return WebViewCommand { (int) object.getProperty (viewKey, 0), object.getProperty (cmdKey, {}).toString(),
                            object.getProperty (paramsKey, {}) };
}
} // namespace webbridge

#endif
