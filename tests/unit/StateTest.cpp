#include <gtest/gtest.h>

#include "helpers/KeptRecordings.h"
#include "plugin/QuirloProcessor.h"

#include <random>
#include <string>

namespace
{
juce::MemoryBlock stateOf (QuirloProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restore (QuirloProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Wraps XML text as a host would hand it back: magic, little-endian length, text, zero byte.
// Built by hand so that texts the framework's reader cannot take reach the processor too; the
// text is taken as bytes, since a juce::String cannot safely hold malformed UTF-8.
juce::MemoryBlock blobFromBytes (const std::string& xmlBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlBytes.size());
    out.write (xmlBytes.data(), xmlBytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blobFromXml (const juce::String& xmlText)
{
    return blobFromBytes (xmlText.toStdString());
}

float valueOf (QuirloProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setValue (QuirloProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A processor moved away from every default, so that a change or a reset is visible.
void makeDistinct (QuirloProcessor& processor)
{
    setValue (processor, "musik", 0.25f);
    setValue (processor, "geraeusche", 0.5f);
    setValue (processor, "pegel", -12.3f);
    processor.setGameState (R"({"credits": 40, "throwCount": 7})");
    processor.editorWidth = 1200;
}

void expectDistinct (QuirloProcessor& processor)
{
    EXPECT_FLOAT_EQ (valueOf (processor, "musik"), 0.25f);
    EXPECT_FLOAT_EQ (valueOf (processor, "geraeusche"), 0.5f);
    EXPECT_NEAR (valueOf (processor, "pegel"), -12.3f, 1.0e-4f);
    EXPECT_EQ (processor.getGameState(), R"({"credits": 40, "throwCount": 7})");
    EXPECT_EQ (processor.editorWidth.load(), 1200);
}

const juce::String freshGame =
    R"({"credits": 0, "throwCount": 0, "nextTier": 200, "muted": false, "first": "", "last": "", "contest": false})";
} // namespace

TEST (GameState, KeepsOnlyTheKnownKeysInTheirOwnOrder)
{
    const KeptRecordings recordings;

    struct Case
    {
        const char* sent;
        const char* kept;
    };

    const Case cases[] = {
        { R"({"credits": 40, "foo": 1})", R"({"credits": 40})" },
        { "{}", "{}" },
        { R"({"contest": true, "credits": 3})", R"({"credits": 3, "contest": true})" },
        { R"({"first": null})", R"({"first": null})" },
        { R"({"last": "Huber", "first": "Sepp", "muted": true, "nextTier": 400, "throwCount": 2, "credits": 20, "contest": false, "x": [1]})",
          R"({"credits": 20, "throwCount": 2, "nextTier": 400, "muted": true, "first": "Sepp", "last": "Huber", "contest": false})" },
        { R"({"credits": "viel", "muted": 0})", R"({"credits": "viel", "muted": 0})" },
        { R"({"bar": 1})", "{}" },
        // Fractions and nested values are none of the page's: they would not read back unchanged.
        { R"({"contest": 6e-4, "credits": 20, "first": [1], "last": {"a": 1}})", R"({"credits": 20})" },
        // Only numbers are limited: long digit runs and signs inside names are the players' text.
        { R"({"first": "12345678901234567890123", "last": "- 1e12345678901 'x", "credits": 123456789012345678})",
          R"({"credits": 123456789012345678, "first": "12345678901234567890123", "last": "- 1e12345678901 'x"})" },
        { R"({"throwCount": -42, "first": "Sepp \"der Huber\" 'x"})",
          R"({"throwCount": -42, "first": "Sepp \"der Huber\" 'x"})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sent);
        QuirloProcessor processor;
        processor.setGameState (c.sent);
        EXPECT_EQ (processor.getGameState(), c.kept);
    }

    QuirloProcessor processor;
    processor.setGameState (freshGame);
    EXPECT_EQ (processor.getGameState(), freshGame);
}

TEST (GameState, IgnoresTextThatIsNoObject)
{
    const KeptRecordings recordings;

    for (const auto* text : { "[1,2]", "", "{\"credits\": ", "42", "\"text\"", "null", "nonsense" })
    {
        SCOPED_TRACE (text);
        QuirloProcessor processor;
        processor.setGameState (R"({"credits": 20})");
        processor.setGameState (text);
        EXPECT_EQ (processor.getGameState(), R"({"credits": 20})");
    }
}

TEST (GameState, HostileTextLeavesThePreviousState)
{
    const KeptRecordings recordings;

    const auto deepArrays = juce::String::repeatedString ("[", 200000);
    const auto deepObjects = juce::String::repeatedString (R"({"credits": )", 100000);
    const auto deepInsideAKey = R"({"credits": )" + deepArrays + "]}";
    juce::String binary;
    std::mt19937 random { 7 };
    for (int i = 0; i < 5000; ++i)
        binary += (juce::juce_wchar) (1 + random() % 0xd7ff);

    // The reader takes a single-quoted string as well; a double quote inside one must not hide
    // the brackets after it.
    const auto deepAfterAQuoteInQuotes = "['\"', " + deepArrays;
    // Numbers whose digits overflow the reader's integers; the first as the fuzzer found it.
    const auto longNumber = "[1, " + juce::String::repeatedString ("3", 50) + "2 ]";
    const auto longCredits = R"({"credits": 12345678901234567890})";
    const auto longExponent = R"({"credits": 1e12345678901})";
    const auto minusBeforeAPoint = R"({"credits": -.99999999999999999999})";
    // Malformed UTF-8 that the reader would take as '?' and so accept.
    const auto malformed = juce::String::fromUTF8 ("{\"first\": \"\xbf\"}");

    const juce::String texts[] = {
        deepArrays,  deepObjects,  deepInsideAKey,    binary,   deepAfterAQuoteInQuotes, longNumber,
        longCredits, longExponent, minusBeforeAPoint, malformed
    };

    // Traced by position: walking a malformed text to print it is what must not happen.
    for (const auto& text : texts)
    {
        SCOPED_TRACE (&text - texts);
        QuirloProcessor processor;
        processor.setGameState (R"({"credits": 20})");
        processor.setGameState (text);
        EXPECT_EQ (processor.getGameState(), R"({"credits": 20})");
    }
}

TEST (State, FreshProcessorWritesEmptyGameAndDefaultWidth)
{
    QuirloProcessor processor;
    const auto blob = stateOf (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Quirlo");
    EXPECT_TRUE (xml->hasAttribute ("game"));
    EXPECT_EQ (xml->getStringAttribute ("game"), "");
    EXPECT_EQ (xml->getStringAttribute ("width"), "960");

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "geraeusche,musik,pegel");
}

TEST (State, BlobLayoutIsTheFrameworksXmlWrapper)
{
    QuirloProcessor processor;
    processor.setGameState (freshGame);
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    const auto length =
        (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<Quirlo game=\"{&quot;credits&quot;: 0, "));
    EXPECT_TRUE (text.contains ("width=\"960\""));
}

TEST (State, RoundTripRestoresParametersGameAndWidth)
{
    QuirloProcessor original;
    makeDistinct (original);

    QuirloProcessor restored;
    restore (restored, stateOf (original));
    expectDistinct (restored);

    // The live parameter state never carries the two extra attributes.
    EXPECT_FALSE (restored.parameters.state.hasProperty ("game"));
    EXPECT_FALSE (restored.parameters.state.hasProperty ("width"));
}

TEST (State, RootTagIsComparedWithoutCase)
{
    QuirloProcessor processor;
    restore (processor,
             blobFromXml (
                 R"(<quirlo game="{&quot;credits&quot;: 60}" width="1000"><PARAM id="musik" value="0.5"/></quirlo>)"));

    EXPECT_EQ (processor.getGameState(), R"({"credits": 60})");
    EXPECT_EQ (processor.editorWidth.load(), 1000);
    EXPECT_FLOAT_EQ (valueOf (processor, "musik"), 0.5f);

    // The next blob is written with the canonical root again.
    const auto blob = stateOf (processor);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize())->getTagName(), "Quirlo");
}

TEST (State, ForeignRootIsIgnoredEntirely)
{
    QuirloProcessor processor;
    makeDistinct (processor);
    restore (processor,
             blobFromXml (
                 R"(<Other game="{&quot;credits&quot;: 60}" width="1000"><PARAM id="musik" value="0.5"/></Other>)"));
    expectDistinct (processor);
}

TEST (State, WidthIsClampedAndDefaulted)
{
    const KeptRecordings recordings;

    struct Case
    {
        const char* attribute;
        int width;
    };

    const Case cases[] = {
        { R"(width="100")", 720 }, { R"(width="5000")", 2400 }, { "", 960 },
        { R"(width="abc")", 720 }, { R"(width="1500")", 1500 }, { R"(width="-3000")", 720 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        QuirloProcessor processor;
        processor.editorWidth = 1111;
        restore (processor, blobFromXml (juce::String ("<Quirlo ") + c.attribute + "/>"));
        EXPECT_EQ (processor.editorWidth.load(), c.width);
    }
}

TEST (State, BlobWithoutGameKeepsTheStoredGame)
{
    QuirloProcessor processor;
    processor.setGameState (R"({"credits": 80})");
    restore (processor, blobFromXml (R"(<Quirlo width="800"><PARAM id="pegel" value="-6.0"/></Quirlo>)"));

    EXPECT_EQ (processor.getGameState(), R"({"credits": 80})");
    EXPECT_EQ (processor.editorWidth.load(), 800);
    EXPECT_FLOAT_EQ (valueOf (processor, "pegel"), -6.0f);
    // A parameter without an element takes its default.
    EXPECT_FLOAT_EQ (valueOf (processor, "musik"), 1.0f);
}

TEST (State, BlobsWithMalformedUtf8LeaveThePreviousState)
{
    const KeptRecordings recordings;

    // A complete state but for the bytes in the middle; the framework's reader would take most
    // of them as some character and restore the rest, or walk past the text's end.
    const auto stateAround = [] (const std::string& bytes)
    {
        return R"(<Quirlo width="800" game="{&quot;first&quot;: &quot;)" + bytes +
               R"(&quot;}"><PARAM id="pegel" value="-6.0"/></Quirlo>)";
    };

    // The same state, well-formed, is restored: only the bytes make the difference.
    {
        QuirloProcessor processor;
        makeDistinct (processor);
        restore (processor, blobFromBytes (stateAround ("Z\u00f6e \U0001F37A")));
        EXPECT_EQ (processor.editorWidth.load(), 800);
        EXPECT_EQ (processor.getGameState(), R"({"first": "Z\u00f6e \ud83c\udf7a"})");
    }

    struct Case
    {
        const char* what;
        std::string xml;
    };

    const auto full = stateAround ("\xc3\xa4");
    const Case cases[] = {
        { "lone continuation byte", stateAround ("\xbf") },
        { "overlong slash", stateAround ("\xc0\xaf") },
        { "overlong three-byte form", stateAround ("\xe0\x80\xaf") },
        { "surrogate", stateAround ("\xed\xa0\x80") },
        { "above U+10FFFF", stateAround ("\xf4\x90\x80\x80") },
        { "five-byte form", stateAround ("\xf8\x88\x80\x80\x80") },
        { "sequence cut short", stateAround ("\xe2\x82") },
        { "ends inside a sequence", full.substr (0, full.find ("\xa4")) },
        { "a run of 0xff, as the fuzzer found it",
          R"(<quirlo width="3000" game="{&quot;credits&quot;: 20}"><PARAM id=)" + std::string (38, '\xff') +
              R"("pegel" value="99"/></quirlo>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QuirloProcessor processor;
        makeDistinct (processor);
        restore (processor, blobFromBytes (c.xml));
        expectDistinct (processor);
    }

    // The length in the header decides where the text ends: a length that cuts "ä" in two
    // leaves a malformed text, whatever follows in the blob.
    auto cutByLength = blobFromBytes (full);
    static_cast<unsigned char*> (cutByLength.getData())[4] = (unsigned char) full.find ("\xa4");
    QuirloProcessor processor;
    makeDistinct (processor);
    restore (processor, cutByLength);
    expectDistinct (processor);
}

TEST (State, DamagedBlobsLeaveThePreviousState)
{
    const KeptRecordings recordings;

    QuirloProcessor source;
    makeDistinct (source);
    const auto good = stateOf (source);

    std::vector<juce::MemoryBlock> damaged;
    for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 8, (size_t) 9, good.getSize() / 2, good.getSize() - 20 })
        damaged.emplace_back (good.getData(), size);

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    damaged.push_back (wrongMagic);

    auto hugeLength = good;
    static_cast<unsigned char*> (hugeLength.getData())[7] = 0x7f;
    damaged.push_back (hugeLength);

    std::mt19937 random { 42 };
    for (size_t size : { (size_t) 16, (size_t) 4096, (size_t) 1 << 20 })
    {
        juce::MemoryBlock noise (size);
        for (size_t i = 0; i < size; ++i)
            static_cast<unsigned char*> (noise.getData())[i] = (unsigned char) random();
        damaged.push_back (noise);

        // The right header in front of noise reaches the XML reader itself.
        juce::MemoryBlock headed (good.getData(), 8);
        headed.append (noise.getData(), noise.getSize());
        damaged.push_back (headed);
    }

    damaged.push_back (blobFromXml ("<Quirlo>" + juce::String::repeatedString ("<a>", 100000) +
                                    juce::String::repeatedString ("</a>", 100000) + "</Quirlo>"));

    // Deep nesting in tags the reader takes but the nesting check did not follow, as the fuzzer
    // found them: names that start with a digit, a gap after the '<', close tags hidden in a CDATA
    // section, and a document type whose entity puts itself back into the text.
    const auto opens = [] (const char* tag) { return juce::String::repeatedString (tag, 100000); };
    damaged.push_back (blobFromXml ("<Quirlo>" + opens ("<0a>")));
    damaged.push_back (blobFromXml ("<Quirlo>" + opens ("< a>")));
    damaged.push_back (blobFromXml ("<Quirlo><![CDATA[" + opens ("</a>") + "]]>" + opens ("<a>")));
    damaged.push_back (blobFromXml (R"(<!DOCTYPE Quirlo [<!ENTITY e "<a>&e;</a>">]><Quirlo>&e;</Quirlo>)"));

    // An attribute given twice is not XML. The framework's reader keeps both, and the state read
    // the first value while the next blob would be written with the last.
    damaged.push_back (blobFromXml (R"(<Quirlo width="800" width="1300"/>)"));
    damaged.push_back (blobFromXml (R"(<Quirlo><PARAM id="pegel" value="-12.0" value="0.25"/></Quirlo>)"));

    for (const auto& blob : damaged)
    {
        SCOPED_TRACE (blob.getSize());
        QuirloProcessor processor;
        makeDistinct (processor);
        restore (processor, blob);
        expectDistinct (processor);
    }

    QuirloProcessor processor;
    makeDistinct (processor);
    processor.setStateInformation (nullptr, 100);
    expectDistinct (processor);
}
