#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8

#include <cstddef>
#include <optional>
#include <vector>

/** The pipe protocol between the out-of-process web views and our browser helper, which shows the
    pages of every view of the process. Frames in both directions: the JSON text's length in bytes
    as a native size_t, then the text of {"cmd": name, "view": id, "params": value}. The view id
    says whose page a command is for or about; the helper announces each view's window with
    "window" {"id": X window}. */
namespace webbridge
{
struct WebViewCommand
{
    int view = 0;
    juce::String name;
    juce::var params;
};

/** One frame for the other side, ready to be written. */
juce::MemoryBlock encodeWebViewCommand (int view, const juce::String& name, const juce::var& params = {});

/** Collects the other side's bytes, however the reads split them, into commands. */
class WebViewCommandReader
{
public:
    /** A frame longer than this is taken for a broken stream, not waited for. */
    static constexpr size_t maximumFrameBytes = 64 * 1024 * 1024;

    /** The commands that the new bytes complete, in order. Frames whose text is not a JSON
        object are skipped. Nothing more is read once the stream broke. */
    std::vector<WebViewCommand> read (const void* data, size_t size);

    bool hasFailed() const noexcept { return failed; }

private:
    std::optional<WebViewCommand> takeFrame();

    juce::MemoryBlock pending;
    size_t consumed = 0;
    bool failed = false;
};
} // namespace webbridge

#endif
