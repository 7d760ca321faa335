#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8

#include <optional>
#include <string>
#include <vector>

/** The texts that carry the page bridge of the JUCE 7 web view: the script that gives the page its
    `window.__JUCE__`, the URLs by which the page reaches the native side, and the ones by which the
    native side runs script in the page. Pure functions, so the escaping and parsing can be tested
    without a browser. */
namespace webbridge
{
/** The custom scheme of page-to-native packets; navigations to it are cancelled, never loaded. */
inline constexpr const char* packetScheme = "juce-bridge://";

/** 128 bits from the operating system's random source, as 32 lower-case hex digits. */
juce::String makeToken();

/** Compares in time independent of where the texts differ, so a token cannot be guessed
    one character at a time. */
bool tokensMatch (const std::string& expected, const std::string& given);

/** JSON for the value that is also safe inside an inline <script>: every character outside
    printable ASCII, and < > & ' % # too, is written as a \u escape, so that neither "</script>",
    "<!--" nor the line separators U+2028/U+2029 can end or break the script. */
juce::String toScriptLiteral (const juce::var& value);

/** The script that defines `window.__JUCE__` (backend.emitEvent, initialisationData), followed
    by the user scripts. `initialisationData` is an object whose every property is an array. */
juce::String makeBootstrapScript (const juce::String& token, const juce::var& initialisationData,
                                  const juce::StringArray& userScripts);

/** Places the script element at the start of the document's head (after the doctype and the
    opening html and head tags, when present), so it runs before any script of the page. */
std::string injectIntoDocument (const std::string& html, const std::string& scriptElement);

/** One navigation to the packet scheme: which document sent it, its place in that document's
    sequence, and the entries (each one JSON text). */
struct Packet
{
    juce::String documentId;
    juce::int64 sequence = 0;
    juce::StringArray entries;
};

bool isPacketUrl (const juce::String& url);

/** The packet of a URL of the form juce-bridge://<token>/<document>/<sequence>?<entries>;
    nothing when the URL is malformed or carries another token. */
std::optional<Packet> parsePacketUrl (const juce::String& url, const juce::String& token);

/** What one entry of a packet says. */
struct Message
{
    enum class Kind
    {
        event,
        evaluationResult
    };

    Kind kind = Kind::event;
    juce::String eventId; // events
    juce::var payload;    // events: the payload; results: the value
    juce::int64 evaluationId = 0;
    bool failed = false;       // results: the script threw
    juce::String errorMessage; // results: what it threw
};

/** The entry's message; nothing when it is not a well-formed entry. */
std::optional<Message> parseEntry (const juce::String& entryJson);

/** The path, below the token, where the page asks for the scripts it is to run. It never reaches
    the resource provider. */
inline constexpr const char* scriptsPath = "__bridge/scripts";

/** The code that runs the script in the page's global scope and, when the id is not 0, reports
    its value or its exception back as an evaluation result. */
juce::String makeEvaluationCode (const juce::String& script, juce::int64 evaluationId);

/** What the scripts path answers: a JSON array of [sequence number, code] pairs. */
juce::String makeScriptsAnswer (const std::vector<std::pair<juce::int64, juce::String>>& scripts);

/** Decodes %XX escapes into UTF-8 bytes; malformed escapes stay as they are. Bytes that are not
    UTF-8 give an empty string. */
juce::String percentDecode (const juce::String& text);
} // namespace webbridge

#endif
