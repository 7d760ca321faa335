/*
 * Builds the script that gives a page its side of the bridge, and translates what passes between
 * page and native code. Native to page, values become script literals, evaluations are wrapped by
 * makeEvaluationCode, and makeScriptsAnswer lists them in the form the page's poll expects. Page
 * to native, a packet URL goes through parsePacketUrl, which checks the token and splits the
 * packet into entries, and then each entry through parseEntry. The page script and the parsers
 * must agree on the one-letter keys e, p, r, v and x and on the URL layout. No function here keeps
 * state between calls, so ordering packets and dropping repeats is up to the caller.
 */
#include "WebBridgeProtocol.h"

#include "common/TextNesting.h"

#if JUCE_MAJOR_VERSION < 8

#include <array>
#include <cstring>
#include <random>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <unistd.h>
#endif

namespace webbridge
{
namespace
{
    // The page side of the bridge. Events are queued and sent once per task (a microtask
    // flushes them), so a burst costs one navigation instead of one per event; each packet
    // carries the document and a sequence number so the native side can put packets back in
    // order and drop repeats. Entries are joined by line feeds, which JSON text never contains
    // outside strings, so one unreadable entry never takes its neighbours with it.
    constexpr const char* bootstrapTemplate = R"js((function () {
    'use strict';
    var TOKEN = '@TOKEN@';
    var MAX_PACKET_CHARS = 16000;
    var documentId = Date.now().toString(36) + Math.random().toString(36).slice(2);
    var sequence = 0;
    var outgoing = [];
    var flushScheduled = false;

    function deliver(entries) {
        sequence += 1;
        var frame = document.createElement('iframe');
        frame.style.display = 'none';
        frame.src = 'juce-bridge://' + TOKEN + '/' + documentId + '/' + sequence + '?'
            + encodeURIComponent(entries.join('\n'));
        (document.body || document.documentElement).appendChild(frame);
        setTimeout(function () { frame.remove(); }, 2000);
    }

    function flush() {
        flushScheduled = false;
        var batch = [];
        var length = 0;
        outgoing.splice(0).forEach(function (entry) {
            var size = encodeURIComponent(entry).length + 3;
            if (batch.length > 0 && length + size > MAX_PACKET_CHARS) {
                deliver(batch);
                batch = [];
                length = 0;
            }
            batch.push(entry);
            length += size;
        });
        if (batch.length > 0) deliver(batch);
    }

    function post(entry) {
        outgoing.push(entry);
        if (!flushScheduled) {
            flushScheduled = true;
            Promise.resolve().then(flush);
        }
    }

    var juce = {
        backend: {
            emitEvent: function (eventId, payload) {
                post(JSON.stringify({ e: String(eventId), p: payload === undefined ? null : payload }));
            }
        },
        initialisationData: @INITIALISATION_DATA@
    };
    Object.defineProperty(juce, '__reportEvaluation', {
        value: function (result) {
            try { post(JSON.stringify(result)); }
            catch (e) { post(JSON.stringify({ r: result.r, x: 'unsupported result' })); }
        }
    });
    window.__JUCE__ = juce;

    // Scripts from the native side: a request that the server holds open until there is
    // something to run. Each answer is [[sequence, code], ...]; the next request names the last
    // sequence run, so nothing runs twice and nothing is skipped.
    var scriptsUrl = '/' + TOKEN + '/@SCRIPTS_PATH@';
    var lastScript = 0;

    function runScripts(list) {
        list.forEach(function (item) {
            if (item[0] <= lastScript) return;
            lastScript = item[0];
            try { (0, eval)(item[1]); } catch (e) { /* its result, if wanted, says so */ }
        });
    }

    function pollScripts() {
        fetch(scriptsUrl + '?after=' + lastScript, { cache: 'no-store' })
            .then(function (response) {
                if (!response.ok) throw new Error('scripts: ' + response.status);
                return response.json();
            })
            .then(function (list) { runScripts(list); pollScripts(); })
            .catch(function () { setTimeout(pollScripts, 1000); });
    }

    // Only our own server knows the path; a page shown from elsewhere has no one to ask.
    if (location.pathname.indexOf('/' + TOKEN + '/') === 0) pollScripts();
})();
)js";

    void appendUnicodeEscape (juce::String& out, juce::uint32 unit)
    {
        out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
    }

    // Writes a quoted literal in plain ASCII that is valid both as JSON and as JavaScript.
    // Escaping < keeps a text such as </script> from ending an inline script element early; % and
    // #, which have a meaning in URLs, are escaped as well, and so are control characters and
    // everything from 0x7f up.
    void appendStringLiteral (juce::String& out, const juce::String& text)
    {
        out << '"';

        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();

            if (c == '"')
                out << "\\\"";
            else if (c == '\\')
                out << "\\\\";
            else if (c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&' && c != '\'' && c != '%' && c != '#')
                out << (juce::juce_wchar) c;
            else if (c > 0xffff)
            {
                // A code point beyond 16 bits needs a surrogate pair. For U+1F600, v is 0xF600:
                // the upper bits give 0xD800 + 0x3D = 0xD83D, the lower ten give 0xDC00 + 0x200 =
                // 0xDE00.
                const auto v = c - 0x10000;
                appendUnicodeEscape (out, 0xd800 + (v >> 10));
                appendUnicodeEscape (out, 0xdc00 + (v & 0x3ff));
            }
            else
                appendUnicodeEscape (out, c);
        }

        out << '"';
    }

    // Recurses through arrays and objects, so a value must not contain itself. Property names go
    // through the same escaping as string values.
    void appendLiteral (juce::String& out, const juce::var& value)
    {
        if (value.isString())
        {
            appendStringLiteral (out, value.toString());
        }
        else if (auto* array = value.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ',';

                appendLiteral (out, array->getReference (i));
            }

            out << ']';
        }
        else if (auto* object = value.getDynamicObject())
        {
            out << '{';
            bool first = true;

            for (const auto& property : object->getProperties())
            {
                if (!first)
                    out << ',';

                first = false;
                appendStringLiteral (out, property.name.toString());
                out << ':';
                appendLiteral (out, property.value);
            }

            out << '}';
        }
        else if (value.isBool() || value.isInt() || value.isInt64())
        {
            out << juce::JSON::toString (value, true);
        }
        else if (value.isDouble())
        {
            // JSON has no spelling for NaN or the infinities, so they become null rather than
            // spoiling the whole literal.
            const auto number = (double) value;
            out << (std::isfinite (number) ? juce::JSON::toString (value, true) : juce::String ("null"));
        }
        else
        {
            out << "null"; // void, undefined, methods, binary data and foreign objects
        }
    }

    // The name must be given in lower case, since only the document's letters are lowered before
    // the comparison.
    bool startsWithTag (const std::string& html, size_t pos, const char* name)
    {
        const auto length = std::strlen (name);

        // The character after the name must exist too, so a document that ends in "<head" holds no
        // head tag.
        if (pos + length + 1 >= html.size() || html[pos] != '<')
            return false;

        for (size_t i = 0; i < length; ++i)
            if (std::tolower ((unsigned char) html[pos + 1 + i]) != name[i])
                return false;

        // What follows the name decides whether it is complete: "<head>" and "<head lang" match,
        // "<header>" does not.
        const auto next = html[pos + 1 + length];
        return next == '>' || next == '/' || std::isspace ((unsigned char) next);
    }

    /** Index just past the '>' that closes the tag at pos; quoted attribute values may hold '>'. */
    size_t endOfTag (const std::string& html, size_t pos)
    {
        char quote = 0;

        for (auto i = pos + 1; i < html.size(); ++i)
        {
            const auto c = html[i];

            if (quote != 0)
            {
                // Only the kind of quote that opened the value closes it, so the apostrophe in
                // "it's" does not end a double-quoted value.
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                return i + 1;
        }

        // The tag is cut off or a quote never closes. injectIntoDocument then places the script
        // before this tag instead of inside it.
        return std::string::npos;
    }
} // namespace

juce::String makeToken()
{
    std::array<juce::uint8, 16> bytes {};

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    const auto ok = getentropy (bytes.data(), bytes.size()) == 0;
    jassert (ok);
    juce::ignoreUnused (ok);
#else
    std::random_device device;
    for (auto& b : bytes)
        b = (juce::uint8) device();
#endif

    // Group size 0 leaves out separators: 16 bytes become 32 hexadecimal digits, which can stand
    // unescaped in a URL path and in the page script's quoted TOKEN.
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

// An empty expected token matches nothing, not even an empty given one.
bool tokensMatch (const std::string& expected, const std::string& given)
{
    if (expected.size() != given.size() || expected.empty())
        return false;

    // Gathers the differing bits of every character instead of returning at the first mismatch, so
    // the time taken does not tell how many leading characters were right.
    unsigned difference = 0;

    for (size_t i = 0; i < expected.size(); ++i)
        difference |= (unsigned) (expected[i] ^ given[i]);

    return difference == 0;
}

// The result can be pasted into a script wherever an expression may stand, and it also parses as
// JSON; makeScriptsAnswer relies on the latter.
juce::String toScriptLiteral (const juce::var& value)
{
    juce::String out;
    appendLiteral (out, value);
    return out;
}

juce::String makeBootstrapScript (const juce::String& token, const juce::var& initialisationData,
                                  const juce::StringArray& userScripts)
{
    // The token is inserted as it is between single quotes, so it must hold no quote or backslash.
    // The initialisation data goes in last: a text in it that happens to read @TOKEN@ is then left
    // alone.
    auto script = juce::String (bootstrapTemplate)
                      .replace ("@TOKEN@", token)
                      .replace ("@SCRIPTS_PATH@", scriptsPath)
                      .replace ("@INITIALISATION_DATA@", toScriptLiteral (initialisationData));

    // User scripts come after the bootstrap, so window.__JUCE__ exists when they run. The line
    // feed keeps a line comment at the end of one script from swallowing the next.
    for (const auto& user : userScripts)
        script << "\n" << user;

    return script;
}

// Walks over whatever may precede the head's content and inserts the element there, ahead of the
// page's own scripts. "<!doctype html><html><head><title>" gets it right after "<head>",
// "<html><body>" after "<html>", and a bare "<p>Hi" at the very start. The doctype has to stay in
// front, or browsers would fall back to quirks mode.
std::string injectIntoDocument (const std::string& html, const std::string& scriptElement)
{
    size_t pos = 0;

    // A byte-order mark must stay first.
    if (html.rfind ("\xEF\xBB\xBF", 0) == 0)
        pos = 3;

    for (;;)
    {
        while (pos < html.size() && std::isspace ((unsigned char) html[pos]))
            ++pos;

        size_t next = std::string::npos;

        // Must be tested before "<!", which a comment also begins with: a comment may hold '>' and
        // unpaired quotes, so only "-->" ends it.
        if (html.compare (pos, 4, "<!--") == 0)
        {
            const auto close = html.find ("-->", pos + 4);
            next = close == std::string::npos ? close : close + 3;
        }
        else if (html.compare (pos, 2, "<!") == 0 || startsWithTag (html, pos, "html"))
        {
            next = endOfTag (html, pos);
        }
        else if (startsWithTag (html, pos, "head"))
        {
            const auto end = endOfTag (html, pos);

            if (end != std::string::npos)
                pos = end;

            break;
        }
        else
        {
            break;
        }

        // An unclosed comment or tag stops the walk with pos still in front of it, so the script
        // does not become part of it.
        if (next == std::string::npos)
            break;

        pos = next;
    }

    return html.substr (0, pos) + scriptElement + html.substr (pos);
}

// Looks at the scheme alone; a URL that passes may still have a wrong token or a broken layout,
// which parsePacketUrl finds out.
bool isPacketUrl (const juce::String& url)
{
    return url.startsWithIgnoreCase (packetScheme);
}

// Expects token/document/sequence?entries behind the scheme. With the right token,
// "<token>/k3/7?%7B%7D%0A%7B%7D" gives document k3, sequence 7 and two entries, both {}.
std::optional<Packet> parsePacketUrl (const juce::String& url, const juce::String& token)
{
    if (!isPacketUrl (url))
        return std::nullopt;

    const auto rest = url.substring ((int) std::strlen (packetScheme));
    const auto queryStart = rest.indexOfChar ('?');

    if (queryStart < 0)
        return std::nullopt;

    const auto parts = juce::StringArray::fromTokens (rest.substring (0, queryStart), "/", {});

    if (parts.size() != 3 || !tokensMatch (token.toStdString(), parts[0].toStdString()))
        return std::nullopt;

    const auto& sequenceText = parts[2];

    // Fifteen digits at most stay far below the limit of a 64-bit integer, so the conversion
    // cannot overflow. Digits only also rules out a sign.
    if (sequenceText.isEmpty() || sequenceText.length() > 15 || !sequenceText.containsOnly ("0123456789"))
        return std::nullopt;

    Packet packet;
    packet.documentId = parts[1];
    packet.sequence = sequenceText.getLargeIntValue();
    // Split after decoding, because the line feeds between entries arrive as %0A. A query that
    // decodes to nothing still yields a packet, without entries, so its sequence number is not
    // lost to the caller.
    packet.entries = juce::StringArray::fromLines (percentDecode (rest.substring (queryStart + 1)));
    packet.entries.removeEmptyStrings (false);

    // The page counts up before it sends, so its first packet is number 1 and 0 is never valid.
    if (packet.documentId.isEmpty() || packet.sequence < 1)
        return std::nullopt;

    return packet;
}

// Tells the two kinds of entry apart by key: {"e":"name","p":1} is an event, {"r":5,"v":2} the
// result of evaluation 5. If both keys are present, e wins; with neither, or with an empty event
// name, there is no message.
std::optional<Message> parseEntry (const juce::String& entryJson)
{
    // juce::JSON trusts its input (see TextNesting.h), and an entry is whatever a page put in a
    // URL. Counted with strlen: the string's own byte count already walks it as UTF-8.
    constexpr int maximumEntryDepth = 64;
    const auto* utf8 = entryJson.toRawUTF8();

    if (!qr::jsonSafeToParse (utf8, std::strlen (utf8), maximumEntryDepth))
        return std::nullopt;

    juce::var parsed;

    if (juce::JSON::parse (entryJson, parsed).failed() || !parsed.isObject())
        return std::nullopt;

    Message message;

    if (parsed.hasProperty ("e"))
    {
        message.kind = Message::Kind::event;
        message.eventId = parsed["e"].toString();
        message.payload = parsed["p"];
        return message.eventId.isNotEmpty() ? std::optional<Message> (message) : std::nullopt;
    }

    if (parsed.hasProperty ("r"))
    {
        message.kind = Message::Kind::evaluationResult;
        message.evaluationId = (juce::int64) parsed["r"];
        // The presence of x marks a failure, whatever its text, so an error with an empty message
        // still counts as one.
        message.failed = parsed.hasProperty ("x");
        message.errorMessage = parsed["x"].toString();
        // JSON.stringify leaves out an undefined v, so a script without a result arrives as
        // {"r":5} and the payload is void.
        message.payload = parsed["v"];
        return message;
    }

    return std::nullopt;
}

// The script travels as a string literal handed to eval, so a syntax error in it is thrown when
// eval runs and cannot break the code around it.
juce::String makeEvaluationCode (const juce::String& script, juce::int64 evaluationId)
{
    // Indirect eval runs the text in the global scope, as the framework's own evaluation does.
    juce::String code;
    code << "(function(){";

    // Id 0 means that nobody waits for a result: nothing is reported, and an exception passes on
    // to whoever runs the code.
    if (evaluationId == 0)
    {
        code << "(0,eval)(" << toScriptLiteral (script) << ");";
    }
    else
    {
        const auto id = juce::String (evaluationId);
        // Either branch fills o with the id, so success and failure both reach __reportEvaluation.
        // The check of j lets the code end quietly on a page without the bridge.
        code << "var o;try{o={r:" << id << ",v:(0,eval)(" << toScriptLiteral (script) << ")};}"
             << "catch(e){o={r:" << id << ",x:String(e)};}"
             << "var j=window.__JUCE__;if(j&&j.__reportEvaluation)j.__reportEvaluation(o);";
    }

    code << "}())";
    return code;
}

// Gives for example [[4,"a()"],[5,"b()"]], or [] when there are none. Sequences must ascend,
// because the page skips any number not above the last one it ran.
juce::String makeScriptsAnswer (const std::vector<std::pair<juce::int64, juce::String>>& scripts)
{
    juce::String out ("[");

    for (const auto& [sequence, code] : scripts)
    {
        // More than the opening bracket means that an item has already been written.
        if (out.length() > 1)
            out << ',';

        out << '[' << juce::String (sequence) << ',' << toScriptLiteral (code) << ']';
    }

    return out + "]";
}

// Works on bytes, since one character may span several escapes: %C3%A9 becomes two bytes that
// together are é. A '+' stays a plus, matching encodeURIComponent, which writes a space as %20.
juce::String percentDecode (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    const auto* s = text.toRawUTF8();
    const auto length = std::strlen (s);

    for (size_t i = 0; i < length; ++i)
    {
        // An incomplete or invalid escape such as "%4" at the end or "%zz" is copied unchanged.
        if (s[i] == '%' && i + 2 < length &&
            juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 1]) >= 0 &&
            juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 2]) >= 0)
        {
            bytes.writeByte ((char) ((juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 1]) << 4) |
                                     juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) s[i + 2])));
            // Skips the two digits; the loop itself steps past the percent sign.
            i += 2;
        }
        else
        {
            bytes.writeByte (s[i]);
        }
    }

    // A juce::String made from malformed UTF-8 reads past its own end when walked (splitting the
    // entries does), so bytes that are not UTF-8 decode to nothing.
    const auto* decoded = static_cast<const char*> (bytes.getData());

    if (!qr::utf8IsWellFormed (decoded, bytes.getDataSize()))
        return {};

    return juce::String::fromUTF8 (decoded, (int) bytes.getDataSize());
}
} // namespace webbridge

#endif
