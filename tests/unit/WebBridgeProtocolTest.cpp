/*
 * Checks the text protocol between a web page and the native side, in both directions. Towards the
 * page, values and scripts become literals that are placed in a document or in code to evaluate.
 * From the page, a URL with the shared token becomes a packet, the sequencer puts packets in
 * order, and each entry is read as an event or an evaluation result. Only the sequencer keeps
 * state between calls. The tests are compiled only where JUCE_MAJOR_VERSION is below 8.
 */
#include <gtest/gtest.h>

#include "compat/BridgePacketSequencer.h"
#include "compat/WebBridgeProtocol.h"

#if JUCE_MAJOR_VERSION < 8

namespace
{
// Has the form that makeToken gives: 32 lower-case hex digits.
const juce::String token { "0123456789abcdef0123456789abcdef" };

// Builds a URL as the page would send it. The entries are escaped as a parameter, so the line
// feeds that separate them travel as %0A. Document and sequence go in unescaped, which lets a test
// pass odd values.
juce::String packetUrl (const juce::String& document, const juce::String& sequence, const juce::String& entries)
{
    return "juce-bridge://" + token + "/" + document + "/" + sequence + "?" + juce::URL::addEscapeChars (entries, true);
}

// The single entry is just the sequence number as text; the ordering tests look only at document
// and sequence.
webbridge::Packet packet (const char* document, juce::int64 sequence)
{
    return { document, sequence, { juce::String (sequence) } };
}

// Gives a short form such as "a1 a2 b1", or an empty string when nothing was delivered, so that
// order and repeats show in one comparison.
juce::String sequencesOf (const std::vector<webbridge::Packet>& packets)
{
    juce::StringArray out;
    for (const auto& p : packets)
        out.add (p.documentId + juce::String (p.sequence));
    return out.joinIntoString (" ");
}
} // namespace

TEST (WebBridgeScriptLiteral, CannotEndOrBreakTheScriptItIsWrittenInto)
{
    // U+2028 and U+2029 are here because older JavaScript engines take them as line ends, which
    // would break a string literal. In the German text the letters b and e are written as \x62 and
    // \x65, because as plain letters they would be read as more digits of the hex escape before
    // them.
    const juce::String hostile[] {
        "</script><script>alert(1)</script>",
        "<!-- <script>",
        juce::String::fromUTF8 ("line\xe2\x80\xa8separator\xe2\x80\xa9paragraph"),
        "quote \" apostrophe ' backslash \\ ampersand &amp;",
        juce::String::fromUTF8 ("J\xc3\xb6rg \xc3\x9c\x62\x65rm\xc3\xbctig \xf0\x9f\x8d\xba"),
        "bell \a tab \t cr \r lf \n",
    };

    for (const auto& text : hostile)
    {
        SCOPED_TRACE (text);
        const auto literal = webbridge::toScriptLiteral (text);

        for (auto p = literal.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            EXPECT_TRUE (c >= 0x20 && c < 0x7f) << "raw character " << (int) c;
            // These characters have a meaning in HTML or in a URL, so they may appear only as
            // escapes. The line above already limits the literal to printable ASCII.
            EXPECT_TRUE (c != '<' && c != '>' && c != '&' && c != '\'' && c != '%' && c != '#');
        }

        // What the page's parser gives back is the text itself (the framework's parser stands in
        // for it; it joins no surrogate pairs, so the emoji is checked by its escape below).
        if (!text.contains (juce::String::fromUTF8 ("\xf0\x9f\x8d\xba")))
        {
            // Wrapped in an array because JSON::parse takes only an object or an array at the top
            // level.
            EXPECT_EQ (juce::JSON::parse ("[" + literal + "]")[0].toString(), text);
        }
    }

    // U+1F37A lies above U+FFFF and needs two escapes: less 0x10000 it is 0xF37A, whose upper bits
    // give d800 + 3c and whose lower ten bits give dc00 + 37a.
    EXPECT_TRUE (webbridge::toScriptLiteral (juce::String::fromUTF8 ("\xf0\x9f\x8d\xba")) == "\"\\ud83c\\udf7a\"");
    EXPECT_EQ (webbridge::toScriptLiteral (juce::String::fromUTF8 ("a\xe2\x80\xa8")), "\"a\\u2028\"");
}

TEST (WebBridgeScriptLiteral, WritesNestedValuesAsJson)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("savedState", juce::Array<juce::var> { "", 3, 2.5, true, juce::var() });
    // The var takes over the reference-counted object, so release hands over ownership and nothing
    // is deleted by hand.
    const auto literal = webbridge::toScriptLiteral (juce::var (object.release()));

    EXPECT_EQ (literal, R"({"savedState":["",3,2.5,true,null]})");
    // JSON has no way to write infinity, so it becomes null instead of text that would not parse.
    EXPECT_EQ (webbridge::toScriptLiteral (std::numeric_limits<double>::infinity()), "null");
}

TEST (WebBridgeDocument, PutsTheScriptBeforeAnythingThePageRuns)
{
    const std::string s = "<script>B</script>";

    struct Case
    {
        const char* html;
        const char* expected;
    };

    // The script goes right after the opening head tag, else after the doctype, else at the front.
    // A head inside a comment does not count, nor does header, and a > inside a quoted attribute
    // does not end the tag. A byte order mark stays first. An unterminated comment gets the script
    // before it, since anything after it would be swallowed.
    const Case cases[] {
        { "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><script>A</script>",
          "<!DOCTYPE html><html lang=\"de\"><head><script>B</script><meta charset=\"utf-8\"><script>A</script>" },
        { "<!doctype html>\n<!-- <head> -->\n<HTML>\n<HEAD data-x=\"a>b\">\n<script>A</script>",
          "<!doctype html>\n<!-- <head> -->\n<HTML>\n<HEAD data-x=\"a>b\"><script>B</script>\n<script>A</script>" },
        { "<!DOCTYPE html><header>x</header><script>A</script>",
          "<!DOCTYPE html><script>B</script><header>x</header><script>A</script>" },
        { "<!DOCTYPE html><body><script>A</script>", "<!DOCTYPE html><script>B</script><body><script>A</script>" },
        { "\xEF\xBB\xBF<html><head><script>A</script>",
          "\xEF\xBB\xBF<html><head><script>B</script><script>A</script>" },
        { "", "<script>B</script>" },
        { "<!-- unterminated", "<script>B</script><!-- unterminated" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.html);
        EXPECT_EQ (webbridge::injectIntoDocument (c.html, s), c.expected);
    }
}

TEST (WebBridgePacketUrl, AcceptsOnlyWellFormedPacketsWithOurToken)
{
    const auto entries = juce::String::fromUTF8 ("{\"e\":\"sfx\",\"p\":{\"key\":\"gulp\"}}\n{\"e\":\"state\",\"p\":"
                                                 "{\"json\":\"J\xc3\xb6rg + 100%\"}}");
    const auto good = webbridge::parsePacketUrl (packetUrl ("doc1", "7", entries), token);

    // Ends the test if parsing failed, because the lines below dereference the result.
    ASSERT_TRUE (good.has_value());
    EXPECT_EQ (good->documentId, "doc1");
    EXPECT_EQ (good->sequence, 7);
    ASSERT_EQ (good->entries.size(), 2);
    // The second entry is everything after the line feed. Its umlaut, plus and percent sign must
    // survive escaping and decoding unchanged.
    EXPECT_EQ (good->entries[1], entries.fromFirstOccurrenceOf ("\n", false, false));

    // Each row spoils one part of a good URL: the token's digits or length, the query, the
    // sequence, the document, the path or the scheme. Sequences start at 1, so 0 and -3 are
    // refused, as are trailing letters and a number too large for 64 bits.
    const juce::String bad[] {
        "juce-bridge://" + token.replace ("0", "1") + "/doc1/7?x",
        "juce-bridge://" + token.substring (1) + "/doc1/7?x",
        "juce-bridge://" + token + "/doc1/7",
        "juce-bridge://" + token + "/doc1/0?x",
        "juce-bridge://" + token + "/doc1/-3?x",
        "juce-bridge://" + token + "/doc1/7a?x",
        "juce-bridge://" + token + "/doc1/99999999999999999999?x",
        "juce-bridge://" + token + "//7?x",
        "juce-bridge://" + token + "/doc1/7/extra?x",
        "http://127.0.0.1/" + token + "/doc1/7?x",
    };

    for (const auto& url : bad)
    {
        SCOPED_TRACE (url);
        EXPECT_FALSE (webbridge::parsePacketUrl (url, token).has_value());
    }
}

TEST (WebBridgePacketUrl, ReadsEventsAndEvaluationResults)
{
    // An entry with "e" is an event and "p" is its payload. One with "r" answers an evaluation,
    // with either a value in "v" or an error text in "x".
    const auto event = webbridge::parseEntry (R"({"e":"music","p":{"on":true,"vol":0.5}})");
    ASSERT_TRUE (event.has_value());
    EXPECT_EQ (event->kind, webbridge::Message::Kind::event);
    EXPECT_EQ (event->eventId, "music");
    EXPECT_TRUE ((bool) event->payload["on"]);

    const auto result = webbridge::parseEntry (R"({"r":4,"v":[1,2]})");
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->kind, webbridge::Message::Kind::evaluationResult);
    EXPECT_EQ (result->evaluationId, 4);
    EXPECT_FALSE (result->failed);
    EXPECT_EQ (result->payload.size(), 2);

    const auto thrown = webbridge::parseEntry (R"({"r":5,"x":"ReferenceError: y"})");
    ASSERT_TRUE (thrown.has_value());
    EXPECT_TRUE (thrown->failed);
    EXPECT_EQ (thrown->errorMessage, "ReferenceError: y");

    // Well-formed JSON is not enough: an array, a bare string, an empty event name and an object
    // with neither "e" nor "r" are all refused.
    for (const auto* garbage : { "", "{", "[1]", R"({"e":""})", R"({"p":1})", "\"e\"" })
    {
        SCOPED_TRACE (garbage);
        EXPECT_FALSE (webbridge::parseEntry (garbage).has_value());
    }
}

// The first two entries would be ordinary events but for one number: 12345678901234567890 is above
// the int64 limit of 9223372036854775807, and the exponent 12345678901 is above the int limit of
// 2147483647. The refusal has to come before the reader sees the text.
TEST (WebBridgePacketUrl, RefusesEntriesTheJsonReaderCannotTakeSafely)
{
    // Each would reach juce::JSON: an int64 overflow, an int overflow in the exponent, a stack
    // overflow, and malformed UTF-8 that the reader takes as '?' (or walks past the end of).
    const juce::String entries[] = {
        R"({"e":"music","p":{"on":true,"vol":12345678901234567890}})",
        R"({"e":"sfx","p":{"key":"gulp","vol":1e12345678901}})",
        R"({"e":"state","p":)" + juce::String::repeatedString ("[", 100000),
        juce::String::fromUTF8 ("{\"e\":\"state\",\"p\":{\"json\":\"\xbf\"}}"),
        juce::String::fromUTF8 ("{\"e\":\"state\",\"p\":{\"json\":\"\xe2\x82"),
    };

    // Traced by position: walking a malformed text to print it is what must not happen.
    for (size_t i = 0; i < std::size (entries); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (webbridge::parseEntry (entries[i]).has_value());
    }

    // Digits inside strings are text.
    const auto named = webbridge::parseEntry (R"({"e":"state","p":{"json":"{\"first\": \"12345678901234567890\"}"}})");
    ASSERT_TRUE (named.has_value());
    // The payload is itself JSON text, so one level of escaping is gone after reading while the
    // inner quotes remain.
    EXPECT_EQ (named->payload["json"].toString(), R"({"first": "12345678901234567890"})");
}

TEST (WebBridgeEvaluation, CodeCarriesTheScriptAsALiteralAndReportsOnlyWhenAsked)
{
    // Ends in a line comment with a quote and a closing tag. Pasted in raw, the comment would
    // swallow the code after it; as a literal it cannot.
    const auto script =
        juce::String::fromUTF8 ("window.quirloRestart && window.quirloRestart(); // \"</script>\" \xc3\xbc");

    for (const juce::int64 id : { 0, 12 })
    {
        const auto code = webbridge::makeEvaluationCode (script, id);
        // Calling eval through (0,eval) makes it indirect, so the script runs in the page's global
        // scope and not inside the wrapper.
        EXPECT_TRUE (code.contains ("(0,eval)(" + webbridge::toScriptLiteral (script) + ")"));
        // Id 0 means that nobody waits for the result, so the code must contain no report at all.
        EXPECT_EQ (code.contains ("__reportEvaluation"), id != 0);
        EXPECT_EQ (code.contains ("r:12"), id == 12);
    }

    // The answer to the page's request for scripts is JSON the page can read back unchanged.
    const auto answer = webbridge::makeScriptsAnswer ({ { 3, "a()" }, { 4, script } });
    const auto parsed = juce::JSON::parse (answer);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 2);
    // Each script travels as a pair of its id and its text, in the order given.
    EXPECT_EQ ((int) parsed[0][0], 3);
    EXPECT_EQ (parsed[1][1].toString(), script);
    EXPECT_EQ (webbridge::makeScriptsAnswer ({}), "[]");
}

TEST (WebBridgePercentDecode, UndoesEscapesAndKeepsMalformedOnes)
{
    const auto text = juce::String::fromUTF8 ("a b+c%d/\xc3\xa4\xf0\x9f\x8d\xba");
    EXPECT_EQ (webbridge::percentDecode (juce::URL::addEscapeChars (text, true)), text);
    // A percent sign without two hex digits after it stays as it is, including one cut short at
    // the end.
    EXPECT_EQ (webbridge::percentDecode ("100%zz%4"), "100%zz%4");

    // Malformed UTF-8 would make a string that reads past its end once split into entries.
    for (const auto* bytes : { "%C3", "a%C3%28", "%C0%AF", "%ED%A0%80", "%FF", "x%E2%82" })
    {
        SCOPED_TRACE (bytes);
        // The whole result is dropped, even where good characters such as the leading "a" or "x"
        // come before the broken bytes.
        EXPECT_EQ (webbridge::percentDecode (bytes), "");
    }
}

TEST (WebBridgeToken, IsLongRandomAndComparedWhole)
{
    const auto a = webbridge::makeToken();
    const auto b = webbridge::makeToken();
    EXPECT_EQ (a.length(), 32);
    EXPECT_TRUE (a.containsOnly ("0123456789abcdef"));
    EXPECT_NE (a, b);

    EXPECT_TRUE (webbridge::tokensMatch ("abc", "abc"));
    EXPECT_FALSE (webbridge::tokensMatch ("abc", "abd"));
    EXPECT_FALSE (webbridge::tokensMatch ("abc", "ab"));
    // Equal as text, yet no match: an empty token must not be accepted, even against another empty
    // one.
    EXPECT_FALSE (webbridge::tokensMatch ("", ""));
}

TEST (BridgePacketSequencer, DeliversInSendingOrderWithoutRepeats)
{
    struct Case
    {
        std::vector<std::pair<const char*, int>> arrivals;
        const char* delivered;
    };

    // In the second row 3 and 2 wait, and the arrival of 1 releases all three at once. In the last
    // row 2 never comes, so 3 waits until the first packet of document b shows that the old page
    // is gone.
    const Case cases[] {
        { { { "a", 1 }, { "a", 2 }, { "a", 3 } }, "a1 a2 a3" },
        { { { "a", 3 }, { "a", 2 }, { "a", 1 } }, "a1 a2 a3" },
        { { { "a", 1 }, { "a", 1 }, { "a", 2 }, { "a", 1 }, { "a", 2 } }, "a1 a2" },
        { { { "a", 2 }, { "a", 2 }, { "a", 1 } }, "a1 a2" },
        // A reloaded page starts again at 1; what waited from the old one comes first.
        { { { "a", 1 }, { "a", 3 }, { "b", 1 }, { "b", 2 } }, "a1 a3 b1 b2" },
    };

    for (const auto& c : cases)
    {
        // A new sequencer for each row, since it remembers the document, the next number and the
        // waiting packets.
        webbridge::BridgePacketSequencer sequencer;
        std::vector<webbridge::Packet> delivered;

        // One arrival can release none, one or several packets, so the results are gathered in the
        // order in which they come out.
        for (const auto& [document, sequence] : c.arrivals)
            for (auto& p : sequencer.accept (packet (document, sequence)))
                delivered.push_back (std::move (p));

        EXPECT_EQ (sequencesOf (delivered), c.delivered);
    }
}

TEST (BridgePacketSequencer, ALostPacketHoldsBackOnlyUntilTheGapIsGivenUp)
{
    webbridge::BridgePacketSequencer sequencer;
    EXPECT_EQ (sequencesOf (sequencer.accept (packet ("a", 1))), "a1");
    EXPECT_EQ (sequencesOf (sequencer.accept (packet ("a", 3))), "");
    EXPECT_EQ (sequencesOf (sequencer.accept (packet ("a", 5))), "");
    EXPECT_TRUE (sequencer.hasWaitingPackets());

    // Both 2 and 4 are missing, yet one call delivers 3 and 5: it gives up every gap among the
    // waiting packets, not just the first.
    EXPECT_EQ (sequencesOf (sequencer.skipGap()), "a3 a5");
    EXPECT_FALSE (sequencer.hasWaitingPackets());
    EXPECT_EQ (sequencesOf (sequencer.accept (packet ("a", 2))), "") << "too late, after the gap was given up";
    // The count goes on from the last packet delivered, so 6 follows 5 without waiting.
    EXPECT_EQ (sequencesOf (sequencer.accept (packet ("a", 6))), "a6");
}

#endif
