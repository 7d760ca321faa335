#include "TextNesting.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qr
{
namespace
{
    bool isDigit (char c)
    {
        return c >= '0' && c <= '9';
    }

    /** One row of Unicode's table of well-formed UTF-8: the lead bytes it covers, the sequence's
        length and the range of its second byte (the later ones are 0x80 to 0xbf). */
    struct Utf8Lead
    {
        unsigned char first, last;
        size_t length;
        unsigned char secondLow, secondHigh;
    };

    constexpr Utf8Lead utf8Leads[] = {
        { 0xc2, 0xdf, 2, 0x80, 0xbf }, //
        { 0xe0, 0xe0, 3, 0xa0, 0xbf }, // no overlong three-byte forms
        { 0xe1, 0xec, 3, 0x80, 0xbf }, //
        { 0xed, 0xed, 3, 0x80, 0x9f }, // no surrogates
        { 0xee, 0xef, 3, 0x80, 0xbf }, //
        { 0xf0, 0xf0, 4, 0x90, 0xbf }, // no overlong four-byte forms
        { 0xf1, 0xf3, 4, 0x80, 0xbf }, //
        { 0xf4, 0xf4, 4, 0x80, 0x8f }, // nothing above U+10FFFF
    };

    /** How many bytes from bytes[0] on are ASCII. Texts here are mostly ASCII, so it looks at
        eight bytes at once: a state blob is read on every project load and undo. */
    size_t asciiRunLength (const unsigned char* bytes, size_t available)
    {
        constexpr std::uint64_t highBits = 0x8080808080808080u;
        size_t i = 0;

        for (std::uint64_t word = 0; i + sizeof (word) <= available; i += sizeof (word))
        {
            std::memcpy (&word, bytes + i, sizeof (word));

            if ((word & highBits) != 0)
                break;
        }

        while (i < available && bytes[i] < 0x80)
            ++i;

        return i;
    }

    /** The length of the well-formed sequence at bytes[0]; 0 when there is none. */
    size_t utf8SequenceLength (const unsigned char* bytes, size_t available)
    {
        if (bytes[0] < 0x80)
            return 1;

        for (const auto& lead : utf8Leads)
        {
            if (bytes[0] < lead.first || bytes[0] > lead.last)
                continue;

            if (available < lead.length || bytes[1] < lead.secondLow || bytes[1] > lead.secondHigh)
                return 0;

            for (size_t k = 2; k < lead.length; ++k)
                if ((bytes[k] & 0xc0) != 0x80)
                    return 0;

            return lead.length;
        }

        return 0;
    }

    /** The index of the quote that closes the string literal whose content starts at text[from],
        a backslash taking the next byte with it; numBytes when the text ends first. The quote is
        found with memchr: a page's texts are mostly string content. */
    size_t closingQuote (const char* text, size_t numBytes, size_t from, char quote)
    {
        for (auto i = from; i < numBytes;)
        {
            const auto* found = static_cast<const char*> (std::memchr (text + i, quote, numBytes - i));
            const auto end = found != nullptr ? (size_t) (found - text) : numBytes;
            const auto* escape = static_cast<const char*> (std::memchr (text + i, '\\', end - i));

            if (escape == nullptr)
                return end;

            i = (size_t) (escape - text) + 2;
        }

        return numBytes;
    }

    /** Calls visit (index) for each byte outside the string literals, as juce::JSON delimits
        them: between matching double or single quotes, a backslash taking the next byte with it.
        Stops at, and returns, the first true from visit. */
    template <typename Visit>
    bool anyOutsideJsonStrings (const char* text, size_t numBytes, Visit&& visit)
    {
        for (size_t i = 0; i < numBytes; ++i)
        {
            const auto c = text[i];

            if (c == '"' || c == '\'')
                i = closingQuote (text, numBytes, i + 1, c);
            else if (visit (i))
                return true;
        }

        return false;
    }

    /** Counts the brackets of nested arrays and objects, byte by byte. */
    struct JsonNesting
    {
        int maximumDepth, depth = 0;

        bool exceededAt (char c)
        {
            if (c == '[' || c == '{')
                return ++depth > maximumDepth;

            if (c == ']' || c == '}')
                --depth;

            return false;
        }
    };

    /** Counts the digits of each run of digits against what the reader's integers hold. */
    struct JsonDigitRuns
    {
        const char* text;
        size_t numBytes, digitsInRun = 0, limit = 0;

        bool overflowAt (size_t i);
    };

    /** How many digits the run of digits starting at text[start] may have: juce::JSON adds up
        the digits before a point or exponent in an int64 and an exponent's in an int, while it
        reads a fraction's as a double, which cannot overflow. */
    size_t digitRunLimit (const char* text, size_t start)
    {
        constexpr size_t maximumIntegerDigits = 18;
        constexpr size_t maximumExponentDigits = 9;

        const auto isExponentMark = [text] (size_t i) { return text[i] == 'e' || text[i] == 'E'; };
        const auto before = start > 0 ? text[start - 1] : '\0';

        if (before == '.')
            return ~(size_t) 0;

        if (start > 0 && isExponentMark (start - 1))
            return maximumExponentDigits;

        if ((before == '+' || before == '-') && start >= 2 && isExponentMark (start - 2))
            return maximumExponentDigits;

        return maximumIntegerDigits;
    }

    bool JsonDigitRuns::overflowAt (size_t i)
    {
        if (text[i] == '-')
            return i + 1 >= numBytes || !isDigit (text[i + 1]);

        if (!isDigit (text[i]))
            return false;

        if (i == 0 || !isDigit (text[i - 1]))
        {
            digitsInRun = 0;
            limit = digitRunLimit (text, i);
        }

        return ++digitsInRun > limit;
    }
} // namespace

bool utf8IsWellFormed (const char* text, size_t numBytes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < numBytes;)
    {
        i += asciiRunLength (bytes + i, numBytes - i);

        if (i == numBytes)
            break;

        const auto length = utf8SequenceLength (bytes + i, numBytes - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

bool jsonNestingExceeds (const char* text, size_t numBytes, int maximumDepth)
{
    JsonNesting nesting { maximumDepth };
    return anyOutsideJsonStrings (text, numBytes, [&] (size_t i) { return nesting.exceededAt (text[i]); });
}

bool xmlNestingExceeds (const char* text, size_t numBytes, int maximumDepth)
{
    const auto isNameStart = [] (char c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (unsigned char) c >= 0x80; };

    // Only a '<' matters between tags and only the closing quote inside a quoted value, and both
    // are found with memchr: the text of a long state is mostly values.
    const auto nextOf = [text, numBytes] (char wanted, size_t from)
    {
        const auto* found = static_cast<const char*> (std::memchr (text + from, wanted, numBytes - from));
        return found != nullptr ? (size_t) (found - text) : numBytes;
    };

    int depth = 0;
    bool inTag = false;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (!inTag)
        {
            i = nextOf ('<', i);

            if (i + 1 >= numBytes)
                return false;

            if (text[i + 1] == '/')
            {
                --depth;
            }
            else if (isNameStart (text[i + 1]))
            {
                inTag = true;

                if (++depth > maximumDepth)
                    return true;
            }

            continue;
        }

        const auto c = text[i];

        if (c == '"' || c == '\'')
            i = nextOf (c, i + 1);
        else if (c == '/' && i + 1 < numBytes && text[i + 1] == '>')
        {
            --depth;
            inTag = false;
            ++i;
        }
        else if (c == '>')
            inTag = false;
    }

    return false;
}

bool jsonNumberOverflows (const char* text, size_t numBytes)
{
    JsonDigitRuns digits { text, numBytes };
    return anyOutsideJsonStrings (text, numBytes, [&] (size_t i) { return digits.overflowAt (i); });
}

bool jsonSafeToParse (const char* text, size_t numBytes, int maximumDepth)
{
    if (!utf8IsWellFormed (text, numBytes))
        return false;

    // Both checks in one walk: every message from the page passes here.
    JsonNesting nesting { maximumDepth };
    JsonDigitRuns digits { text, numBytes };
    return !anyOutsideJsonStrings (text, numBytes,
                                   [&] (size_t i) { return nesting.exceededAt (text[i]) || digits.overflowAt (i); });
}

bool xmlHasInnerProcessingInstruction (const char* text, size_t numBytes)
{
    const std::string_view whole (text, numBytes);
    const auto first = whole.find ("<?");

    if (first == std::string_view::npos)
        return false;

    const bool declarationFirst = whole.find_first_not_of (" \t\r\n") == first;
    return !declarationFirst || whole.find ("<?", first + 2) != std::string_view::npos;
}

bool xmlHasMarkupDeclaration (const char* text, size_t numBytes)
{
    return std::string_view (text, numBytes).find ("<!") != std::string_view::npos;
}

bool xmlElementStartsExceed (const char* text, size_t numBytes, int maximumElements)
{
    int starts = 0;

    for (const auto* end = text + numBytes;;)
    {
        const auto* open = static_cast<const char*> (std::memchr (text, '<', (size_t) (end - text)));

        if (open == nullptr)
            return false;

        text = open + 1;

        if ((text == end || *text != '/') && ++starts > maximumElements)
            return true;
    }
}

bool xmlSafeToParse (const char* text, size_t numBytes, int maximumDepth, int maximumElements)
{
    return utf8IsWellFormed (text, numBytes) && !xmlElementStartsExceed (text, numBytes, maximumElements) &&
           !xmlHasMarkupDeclaration (text, numBytes) && !xmlNestingExceeds (text, numBytes, maximumDepth) &&
           !xmlHasInnerProcessingInstruction (text, numBytes);
}
} // namespace qr
