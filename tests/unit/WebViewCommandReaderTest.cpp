/*
 * Checks the framed commands that pass between the plug-in and its web view helper. The encoder
 * writes a length and then JSON text; the reader collects bytes over any number of read calls and
 * returns a command for each frame that is complete. Its unfinished bytes and its failed state
 * last from one call to the next, so the tests use a new reader wherever they need a clean start.
 * The tests are compiled only where JUCE_MAJOR_VERSION is below 8.
 */
#include <gtest/gtest.h>

#include "compat/WebViewCommandReader.h"

#if JUCE_MAJOR_VERSION < 8

#include <cstring>

namespace
{
using webbridge::encodeWebViewCommand;
using webbridge::WebViewCommandReader;

/** What one side writes: frames, one after the other. */
juce::MemoryBlock streamOf (std::initializer_list<juce::MemoryBlock> frames)
{
    juce::MemoryBlock stream;

    for (const auto& frame : frames)
        stream.append (frame.getData(), frame.getSize());

    return stream;
}

// Builds the parameters of a page command. A decision id of 0 stands for none and leaves the
// member out.
juce::var withUrl (const juce::String& url, juce::int64 decisionId = 0)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("url", url);

    if (decisionId != 0)
        object->setProperty ("decision_id", decisionId);

    return juce::var (object.release());
}

// Turns commands into text, one per line with view, name and parameters, so that two lists can be
// compared at once and a difference can be read in the log.
juce::String describe (const std::vector<webbridge::WebViewCommand>& commands)
{
    juce::StringArray out;

    for (const auto& command : commands)
        out.add (juce::String (command.view) + " " + command.name + " " + juce::JSON::toString (command.params, true));

    return out.joinIntoString ("\n");
}
} // namespace

TEST (WebViewCommandReader, ReadsEveryCommandWithItsViewHoweverTheReadsSplitTheStream)
{
    // A window id and a decision id (a pointer in the helper) need all 64 bits.
    auto window = std::make_unique<juce::DynamicObject>();
    window->setProperty ("id", (juce::int64) 0x3c00007);
    const auto stream = streamOf (
        { encodeWebViewCommand (2, "window", juce::var (window.release())),
          encodeWebViewCommand (1, "pageAboutToLoad", withUrl ("http://127.0.0.1:4711/t/index.html", 0x55d0c0ffee10)),
          encodeWebViewCommand (2, "pageFinishedLoading",
                                withUrl (juce::String::fromUTF8 ("file:///tmp/Gr\xc3\xbc\xc3\x9f.html"))),
          encodeWebViewCommand (1, "windowCloseRequest") });

    WebViewCommandReader whole;
    const auto commands = whole.read (stream.getData(), stream.getSize());
    // Stops the test on a wrong count, as the lines below index the vector.
    ASSERT_EQ (commands.size(), 4u);
    EXPECT_EQ (commands[0].view, 2);
    EXPECT_EQ (commands[0].name, "window");
    EXPECT_EQ ((juce::int64) commands[0].params.getProperty ("id", {}), (juce::int64) 0x3c00007);
    EXPECT_EQ (commands[1].view, 1);
    EXPECT_EQ (commands[1].name, "pageAboutToLoad");
    // This id needs 47 bits. Cut to 32 it would come back as 0xc0ffee10, so the type must hold
    // through writing and reading.
    EXPECT_EQ ((juce::int64) commands[1].params.getProperty ("decision_id", {}), (juce::int64) 0x55d0c0ffee10);
    EXPECT_EQ (commands[2].view, 2);
    EXPECT_EQ (commands[2].params.getProperty ("url", {}).toString(),
               juce::String::fromUTF8 ("file:///tmp/Gr\xc3\xbc\xc3\x9f.html"));
    EXPECT_EQ (commands[3].name, "windowCloseRequest");
    // A command sent without parameters yields a void value, not an empty object.
    EXPECT_TRUE (commands[3].params.isVoid());
    // The result of the single read, checked in detail above, is the standard for the split reads
    // below.
    const auto expected = describe (commands);

    // Where size_t has 8 bytes, 7, 8 and 9 end the first read just before, at and just after the
    // end of the length. Reads of 1 and 3 split both length and text many times.
    for (const size_t chunk : std::initializer_list<size_t> { 1, 3, 7, 8, 9, 64 })
    {
        SCOPED_TRACE (chunk);
        WebViewCommandReader reader;
        std::vector<webbridge::WebViewCommand> pieces;
        const auto* bytes = static_cast<const char*> (stream.getData());

        // The last piece is usually shorter than the chunk, so min keeps the read inside the
        // stream.
        for (size_t at = 0; at < stream.getSize(); at += chunk)
            for (auto& command : reader.read (bytes + at, std::min (chunk, stream.getSize() - at)))
                pieces.push_back (std::move (command));

        EXPECT_EQ (describe (pieces), expected);
        EXPECT_FALSE (reader.hasFailed());
    }
}

TEST (WebViewCommandReader, FramesCarryTheTextsLengthInBytesAheadOfTheJson)
{
    // The helper reads exactly this layout; text outside ASCII must not shorten it.
    const auto frame = encodeWebViewCommand (
        7, "goToURL", withUrl (juce::String::fromUTF8 ("data:text/plain,\xc3\xa4\xc3\x9f\xe2\x82\xac")));

    size_t length = 0;
    // Must hold before the memcpy, which would otherwise read past the end of the frame.
    ASSERT_GT (frame.getSize(), sizeof (length));
    std::memcpy (&length, frame.getData(), sizeof (length));
    // The length counts the text alone, without its own bytes. It is checked before it is used to
    // read the text below.
    ASSERT_EQ (length, frame.getSize() - sizeof (length));

    const auto json = juce::JSON::parse (
        juce::String::fromUTF8 (static_cast<const char*> (frame.getData()) + sizeof (length), (int) length));
    EXPECT_EQ (json.getProperty ("cmd", {}).toString(), "goToURL");
    EXPECT_EQ ((int) json.getProperty ("view", {}), 7);
    EXPECT_EQ (json.getProperty ("params", {}).getProperty ("url", {}).toString(),
               juce::String::fromUTF8 ("data:text/plain,\xc3\xa4\xc3\x9f\xe2\x82\xac"));

    // Without parameters there is no "params" member at all.
    const auto close = encodeWebViewCommand (3, "close");
    // Compares the exact text, so the order of the members and the spacing are fixed as well.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (close.getData()) + sizeof (length),
                                       (int) (close.getSize() - sizeof (length))),
               R"({"cmd": "close", "view": 3})");
}

TEST (WebViewCommandReader, SkipsFramesThatAreNoCommandAndGivesUpOnAnAbsurdLength)
{
    // Frames any text with a correct length, for contents that encodeWebViewCommand would not
    // write.
    const auto frameOf = [] (const std::string& text)
    {
        const size_t length = text.size();
        juce::MemoryBlock frame (&length, sizeof (length));
        frame.append (text.data(), text.size());
        return frame;
    };

    WebViewCommandReader reader;
    // None of the first three is a command: no JSON, an array, and an object without "cmd". Their
    // lengths are right, so the reader can step over each and still find the fourth.
    const auto stream = streamOf ({ frameOf ("not json"), frameOf ("[1, 2]"), frameOf (R"({"params": 1})"),
                                    encodeWebViewCommand (1, "pageFinishedLoading", withUrl ("about:blank")) });
    const auto commands = reader.read (stream.getData(), stream.getSize());
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].name, "pageFinishedLoading");

    // A length no real frame has means the stream is garbled: nothing after it is trusted.
    const size_t absurd = WebViewCommandReader::maximumFrameBytes + 1;
    auto broken = juce::MemoryBlock (&absurd, sizeof (absurd));
    const auto later = encodeWebViewCommand (1, "pageFinishedLoading", withUrl ("about:blank"));
    // A good frame follows in the same read, to show that the reader does not search for the next
    // frame after a bad length.
    broken.append (later.getData(), later.getSize());

    EXPECT_TRUE (reader.read (broken.getData(), broken.getSize()).empty());
    EXPECT_TRUE (reader.hasFailed());
    // Failure is lasting: even a complete, good frame in a later read yields nothing.
    EXPECT_TRUE (reader.read (later.getData(), later.getSize()).empty());
}

#endif
