#include <gtest/gtest.h>

#include "compat/WebViewCommandReader.h"

#if JUCE_MAJOR_VERSION < 8

#include <cstring>

namespace
{
using webbridge::encodeWebViewCommand;
using webbridge::WebViewCommandReader;

/** What the browser child writes: its window id, then frames as the framework encodes them. */
juce::MemoryBlock childStream (unsigned long windowId, std::initializer_list<juce::MemoryBlock> frames)
{
    juce::MemoryBlock stream (&windowId, sizeof (windowId));

    for (const auto& frame : frames)
        stream.append (frame.getData(), frame.getSize());

    return stream;
}

juce::var withUrl (const juce::String& url, juce::int64 decisionId = 0)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("url", url);

    if (decisionId != 0)
        object->setProperty ("decision_id", decisionId);

    return juce::var (object.release());
}

juce::String describe (const std::vector<webbridge::WebViewCommand>& commands)
{
    juce::StringArray out;

    for (const auto& command : commands)
        out.add (command.name + " " + juce::JSON::toString (command.params, true));

    return out.joinIntoString ("\n");
}
} // namespace

TEST (WebViewCommandReader, ReadsTheWindowIdAndEveryCommandHoweverTheReadsSplitTheStream)
{
    // A decision id is a pointer in the child: it needs all 64 bits.
    const auto stream = childStream (
        0x3c00007ul,
        { encodeWebViewCommand ("pageAboutToLoad", withUrl ("http://127.0.0.1:4711/t/index.html", 0x55d0c0ffee10)),
          encodeWebViewCommand ("pageFinishedLoading",
                                withUrl (juce::String::fromUTF8 ("file:///tmp/Gr\xc3\xbc\xc3\x9f.html"))),
          encodeWebViewCommand ("windowCloseRequest") });

    WebViewCommandReader whole;
    const auto commands = whole.read (stream.getData(), stream.getSize());
    ASSERT_EQ (whole.getWindowId(), 0x3c00007ul);
    ASSERT_EQ (commands.size(), 3u);
    EXPECT_EQ (commands[0].name, "pageAboutToLoad");
    EXPECT_EQ ((juce::int64) commands[0].params.getProperty ("decision_id", {}), (juce::int64) 0x55d0c0ffee10);
    EXPECT_EQ (commands[1].params.getProperty ("url", {}).toString(),
               juce::String::fromUTF8 ("file:///tmp/Gr\xc3\xbc\xc3\x9f.html"));
    EXPECT_EQ (commands[2].name, "windowCloseRequest");
    EXPECT_TRUE (commands[2].params.isVoid());
    const auto expected = describe (commands);

    for (const size_t chunk : std::initializer_list<size_t> { 1, 3, 7, 8, 9, 64 })
    {
        SCOPED_TRACE (chunk);
        WebViewCommandReader reader;
        std::vector<webbridge::WebViewCommand> pieces;
        const auto* bytes = static_cast<const char*> (stream.getData());

        for (size_t at = 0; at < stream.getSize(); at += chunk)
            for (auto& command : reader.read (bytes + at, std::min (chunk, stream.getSize() - at)))
                pieces.push_back (std::move (command));

        EXPECT_EQ (reader.getWindowId(), 0x3c00007ul);
        EXPECT_EQ (describe (pieces), expected);
        EXPECT_FALSE (reader.hasFailed());
    }
}

TEST (WebViewCommandReader, FramesCarryTheTextsLengthInBytesAheadOfTheJson)
{
    // The framework's child reads exactly this layout; text outside ASCII must not shorten it.
    const auto frame = encodeWebViewCommand (
        "goToURL", withUrl (juce::String::fromUTF8 ("data:text/plain,\xc3\xa4\xc3\x9f\xe2\x82\xac")));

    size_t length = 0;
    ASSERT_GT (frame.getSize(), sizeof (length));
    std::memcpy (&length, frame.getData(), sizeof (length));
    ASSERT_EQ (length, frame.getSize() - sizeof (length));

    const auto json = juce::JSON::parse (
        juce::String::fromUTF8 (static_cast<const char*> (frame.getData()) + sizeof (length), (int) length));
    EXPECT_EQ (json.getProperty ("cmd", {}).toString(), "goToURL");
    EXPECT_EQ (json.getProperty ("params", {}).getProperty ("url", {}).toString(),
               juce::String::fromUTF8 ("data:text/plain,\xc3\xa4\xc3\x9f\xe2\x82\xac"));

    // Without parameters there is no "params" member at all, as the framework writes it.
    const auto quit = encodeWebViewCommand ("quit");
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (quit.getData()) + sizeof (length),
                                       (int) (quit.getSize() - sizeof (length))),
               R"({"cmd": "quit"})");
}

TEST (WebViewCommandReader, SkipsFramesThatAreNoCommandAndGivesUpOnAnAbsurdLength)
{
    const auto frameOf = [] (const std::string& text)
    {
        const size_t length = text.size();
        juce::MemoryBlock frame (&length, sizeof (length));
        frame.append (text.data(), text.size());
        return frame;
    };

    WebViewCommandReader reader;
    const auto stream = childStream (42, { frameOf ("not json"), frameOf ("[1, 2]"), frameOf (R"({"params": 1})"),
                                           encodeWebViewCommand ("pageFinishedLoading", withUrl ("about:blank")) });
    const auto commands = reader.read (stream.getData(), stream.getSize());
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].name, "pageFinishedLoading");

    // A length no real frame has means the stream is garbled: nothing after it is trusted.
    const size_t absurd = WebViewCommandReader::maximumFrameBytes + 1;
    auto broken = juce::MemoryBlock (&absurd, sizeof (absurd));
    const auto later = encodeWebViewCommand ("pageFinishedLoading", withUrl ("about:blank"));
    broken.append (later.getData(), later.getSize());

    EXPECT_TRUE (reader.read (broken.getData(), broken.getSize()).empty());
    EXPECT_TRUE (reader.hasFailed());
    EXPECT_TRUE (reader.read (later.getData(), later.getSize()).empty());
}

#endif
