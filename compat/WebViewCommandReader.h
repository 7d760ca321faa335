#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8

#include <cstddef>
#include <optional>
#include <vector>

/** The pipe protocol of JUCE 7's Linux browser process, which our out-of-process web view speaks
    from the other end. The child first writes its window id (an unsigned long, as the X server
    knows the GtkPlug), then frames in both directions: the JSON text's length in bytes as a
    native size_t, then the text of {"cmd": name, "params": value}. */
namespace webbridge
{
struct WebViewCommand
{
    juce::String name;
    juce::var params;
};

/** One frame for the child, ready to be written. */
juce::MemoryBlock encodeWebViewCommand (const juce::String& name, const juce::var& params = {});

/** Collects the child's bytes, however the reads split them, into its window id and commands. */
class WebViewCommandReader
{
public:
    /** A frame longer than this is taken for a broken stream, not waited for. */
    static constexpr size_t maximumFrameBytes = 64 * 1024 * 1024;

    /** The commands that the new bytes complete, in order. Frames whose text is not a JSON
        object are skipped, as the child skips them. Nothing more is read once the stream broke. */
    std::vector<WebViewCommand> read (const void* data, size_t size);

    /** The window to embed, once the child has sent it. */
    std::optional<unsigned long> getWindowId() const noexcept { return windowId; }

    bool hasFailed() const noexcept { return failed; }

private:
    bool takeWindowId();
    std::optional<WebViewCommand> takeFrame();

    juce::MemoryBlock pending;
    size_t consumed = 0;
    std::optional<unsigned long> windowId;
    bool failed = false;
};
} // namespace webbridge

#endif
