/*
 * Feeds page events, as parsed JSON, straight to the pagebridge functions without an editor or web
 * view, and looks up the embedded resources by path. What an event caused is read back from the
 * processor, through QuirloPlaybackProbe for sound and getGameState for the state. The trace tests
 * split the work in two: a child process arranges the environment variable, sends events and
 * exits, and the parent then judges its exit code, its standard error or the file it left.
 */
#include <gtest/gtest.h>

#include "editor/PageBridge.h"
#include "helpers/KeptRecordings.h"
#include "helpers/PlaybackProbe.h"

#include <BinaryData.h>

#include <cstdlib>

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

// The name must not depend on time or process: a threadsafe death test runs the whole test body
// again in a child process, which has to reach the very file the parent reads afterwards.
juce::File freshTraceFile (const char* name)
{
    auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("quirlo-trace-") + name);
    file.deleteFile();
    return file;
}
} // namespace

TEST (PageProvider, ServesExactlyThePageAndTheLibrary)
{
    struct Case
    {
        const char* path;
        const char* mimeType; // nullptr: no resource
        const char* data;
        int size;
    };

    // Query and fragment are ignored, but what remains must match exactly: case counts, and so do
    // the leading slash and a trailing one. A recording such as musik.mp3 is not handed to the
    // page.
    const Case cases[] {
        { "/", "text/html", BinaryData::index_html, BinaryData::index_htmlSize },
        { "/index.html", "text/html", BinaryData::index_html, BinaryData::index_htmlSize },
        { "/index.html?restore=1#top", "text/html", BinaryData::index_html, BinaryData::index_htmlSize },
        { "/#top", "text/html", BinaryData::index_html, BinaryData::index_htmlSize },
        { "/three.min.js", "text/javascript", BinaryData::three_min_js, BinaryData::three_min_jsSize },
        { "/three.min.js?v=128", "text/javascript", BinaryData::three_min_js, BinaryData::three_min_jsSize },
        { "/Index.html", nullptr, nullptr, 0 },
        { "/index.htm", nullptr, nullptr, 0 },
        { "/musik.mp3", nullptr, nullptr, 0 },
        { "/index.html/", nullptr, nullptr, 0 },
        { "index.html", nullptr, nullptr, 0 },
        { "", nullptr, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto resource = pagebridge::pageResource (c.path);

        if (c.mimeType == nullptr)
        {
            EXPECT_FALSE (resource.has_value());
            continue;
        }

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, c.mimeType);
        // Fatal on a mismatch, as the memcmp below would otherwise read past the shorter of the
        // two.
        ASSERT_EQ (resource->data.size(), (size_t) c.size);
        EXPECT_EQ (std::memcmp (resource->data.data(), c.data, (size_t) c.size), 0);
    }
}

TEST (PageProvider, EmbedsTheBuiltPageWithItsBridgeFirstAndThreeR128)
{
    const juce::String page (BinaryData::index_html, (size_t) BinaryData::index_htmlSize);
    const juce::String library (BinaryData::three_min_js, (size_t) BinaryData::three_min_jsSize);

    EXPECT_TRUE (page.contains ("quirloHost"));
    EXPECT_TRUE (page.contains ("src=\"three.min.js\""));
    // Relies on the first check above: indexOf gives -1 for a missing text, which would pass here
    // as the smaller value.
    EXPECT_LT (page.indexOf ("quirloHost"), page.indexOf ("src=\"three.min.js\""));
    EXPECT_TRUE (library.contains ("const e=\"128\"")) << "three.js r128";
}

TEST (PageBridgeListeners, HandEachEventToTheProcessor)
{
    const KeptRecordings recordings;

    struct Effect
    {
        int sound;
        float volume;
    };

    struct Case
    {
        const char* event;
        const char* payload;
        std::vector<Effect> queued;
        float music = 0.0f; // the music volume asked for; 0 is off
    };

    // Keys match exactly, so GULP and "gulp " queue nothing, and musik is not accepted as an
    // effect. A volume of 2 is limited to 1. A missing volume counts as 0, and the effect is
    // queued all the same. For music, the number 1 is accepted as on, and a missing member means
    // off.
    const Case cases[] {
        { "sfx", R"({"key":"gulp","vol":0.6})", { { 1, 0.6f } } },
        { "sfx", R"({"key":"applaus","vol":0.95})", { { 2, 0.95f } } },
        { "sfx", R"({"key":"glasbruch","vol":2})", { { 3, 1.0f } } },
        { "sfx", R"({"key":"musik","vol":0.5})", {} },
        { "sfx", R"({"key":"GULP","vol":0.5})", {} },
        { "sfx", R"({"key":"gulp "})", {} },
        { "sfx", R"({"key":"gulp"})", { { 1, 0.0f } } },
        { "sfx", R"("gulp")", {} },
        { "music", R"({"on":true,"vol":0.9})", {}, 0.9f },
        { "music", R"({})", {}, 0.0f },
        { "music", R"({"on":false,"vol":0.4})", {}, 0.0f },
        // Text is no number, however it reads: the framework would convert it with integer
        // arithmetic that overflows on the exponent and on the most negative int.
        { "sfx", R"({"key":"gulp","vol":"0.5"})", { { 1, 0.0f } } },
        { "sfx", R"({"key":"gulp","vol":"98e-6000000000000000000000"})", { { 1, 0.0f } } },
        { "music", R"({"on":"true","vol":0.9})", {}, 0.0f },
        { "music", R"({"on":"-2147483648","vol":"0.9"})", {}, 0.0f },
        { "music", R"({"on":1,"vol":1})", {}, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.event) + " " + c.payload);
        QuirloProcessor processor;
        const auto payload = json (c.payload);

        // Music that was on before: an event that means "off" must switch it off.
        processor.setMusic (true, 0.5f);

        if (juce::String (c.event) == "sfx")
            pagebridge::sfxEvent (processor, payload);
        else
            pagebridge::musicEvent (processor, payload);

        const auto requests = QuirloPlaybackProbe::takeRequests (processor);
        ASSERT_EQ (requests.size(), c.queued.size());

        for (size_t i = 0; i < requests.size(); ++i)
        {
            EXPECT_EQ (requests[i].sound, c.queued[i].sound);
            EXPECT_FLOAT_EQ (requests[i].volume, c.queued[i].volume);
        }

        // An effect must leave the music alone, so the 0.5 set beforehand has to survive each sfx
        // event; a music event replaces it, as with 0.9 or 0.
        EXPECT_FLOAT_EQ (QuirloPlaybackProbe::requestedMusic (processor),
                         juce::String (c.event) == "music" ? c.music : 0.5f);
    }
}

TEST (PageBridgeListeners, StateIsHandedOnAndAnEmptyTextKeepsTheStoredOne)
{
    QuirloProcessor processor;
    // The state travels as JSON text inside JSON: the outer object's json member is a string, and
    // that string in turn holds the object with credits 40.
    pagebridge::stateEvent (processor, json (R"({"json":"{\"credits\":40,\"throwCount\":3}"})"));
    const auto stored = processor.getGameState();
    EXPECT_EQ ((int) juce::JSON::parse (stored)["credits"], 40);

    // An empty text, a missing member and an array in place of an object all leave the stored text
    // exactly as it was.
    for (const auto* payload : { R"({"json":""})", R"({})", R"({"json":"[1,2]"})" })
    {
        SCOPED_TRACE (payload);
        pagebridge::stateEvent (processor, json (payload));
        EXPECT_EQ (processor.getGameState(), stored);
    }

    EXPECT_EQ (QuirloPlaybackProbe::requestsWaiting (processor), 0);
}

//==============================================================================
// The trace switch is read once per process, so each case runs in a fresh process of its own; it
// ends with _Exit, since the framework's singletons must not be torn down behind its back.
class PageBridgeTrace : public ::testing::Test
{
protected:
    // The threadsafe style starts the test program afresh for the child; a plain fork would
    // inherit a trace switch that events in earlier tests may have settled already.
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};

TEST_F (PageBridgeTrace, AppendsOneCrLfLinePerEventWhenSwitchedOn)
{
    const auto file = freshTraceFile ("on.log");
    // The earlier line shows that tracing appends. The child runs these lines again before its
    // events, deleting and rewriting the file, so there is still exactly one such line.
    file.replaceWithText ("earlier\r\n");

    EXPECT_EXIT (
        {
            setenv ("QUIRLO_TRACE", file.getFullPathName().toRawUTF8(), 1);
            QuirloProcessor processor;
            pagebridge::musicEvent (processor, json (R"({"on":true,"vol":0.9})"));
            pagebridge::sfxEvent (processor, json (R"({"key":"musik","vol":1})"));
            pagebridge::stateEvent (processor, json (R"({"json":"{\"first\":\"Jörg\\nZ\"}"})"));
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");

    // Loaded as raw bytes, since reading the file as text would drop a leading byte-order mark and
    // hide it from the check below.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    const auto lines = juce::StringArray::fromTokens (text, "\n", {});

    ASSERT_EQ (lines.size(), 5); // four lines and what follows the last line feed
    EXPECT_EQ (lines[0], "earlier\r");
    EXPECT_TRUE (lines[1].startsWith ("music ") && lines[1].endsWith ("\r"));
    EXPECT_EQ (lines[1], "music {\"on\": true, \"vol\": 0.9}\r");
    EXPECT_TRUE (lines[2].startsWith ("sfx ") && lines[2].endsWith ("\r"));
    EXPECT_TRUE (lines[3].startsWith ("state ") && lines[3].endsWith ("\r"));
    EXPECT_EQ (lines[4], "");
    EXPECT_FALSE (text.contains ("\xef\xbb\xbf")) << "no byte-order mark";
    file.deleteFile();
}

TEST_F (PageBridgeTrace, StaysOffForTheProcessWhenUnsetAtTheFirstEvent)
{
    const auto file = freshTraceFile ("off.log");

    // The first event finds the variable unset and settles the matter; setting it afterwards
    // changes nothing, so even the second event leaves no file.
    EXPECT_EXIT (
        {
            unsetenv ("QUIRLO_TRACE");
            QuirloProcessor processor;
            pagebridge::musicEvent (processor, json (R"({"on":true,"vol":0.9})"));
            setenv ("QUIRLO_TRACE", file.getFullPathName().toRawUTF8(), 1);
            pagebridge::sfxEvent (processor, json (R"({"key":"gulp","vol":1})"));
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");

    EXPECT_FALSE (file.exists());
}

TEST_F (PageBridgeTrace, OneMeansTheStandardError)
{
    // The last argument is a regular expression matched against the child's standard error, hence
    // the escaped braces and dot. The value 1 is not taken as a file name, and the lines have the
    // same form as in a file.
    EXPECT_EXIT (
        {
            setenv ("QUIRLO_TRACE", "1", 1);
            QuirloProcessor processor;
            pagebridge::musicEvent (processor, json (R"({"on":true,"vol":0.9})"));
            pagebridge::sfxEvent (processor, json (R"({"key":"gulp","vol":1})"));
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0),
        "music \\{\"on\": true, \"vol\": 0\\.9\\}\r\nsfx \\{\"key\": \"gulp\", \"vol\": 1\\}\r\n");
}

TEST_F (PageBridgeTrace, AFileThatCannotBeOpenedLosesTheLineButNotTheEvent)
{
    // The queue lives in the child's memory, so the child reports through its exit code: 0 if
    // exactly the one effect is waiting, 1 otherwise.
    EXPECT_EXIT (
        {
            setenv ("QUIRLO_TRACE", "/nonexistent-quirlo-folder/trace.log", 1);
            QuirloProcessor processor;
            pagebridge::sfxEvent (processor, json (R"({"key":"gulp","vol":0.5})"));
            std::_Exit (QuirloPlaybackProbe::requestsWaiting (processor) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
