/*
 * Turns the JSON body of a submission into a Submission, or into the text for the first rule it
 * breaks. checkSubmission() reads the names, address, contest flag, throws, tier and credits in
 * that order, and later number checks build on earlier results. Texts are trimmed before they are
 * measured and scanned, and lengths count code points, not bytes. A tier from a query string
 * passes through the same tierFromNumber() rule as one from a body. No state is kept between
 * calls.
 */
#include "SubmissionCheck.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace highscore
{
namespace
{
    constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

    struct Decoded
    {
        char32_t codePoint;
        std::size_t length;
    };

    // The texts come from the JSON parser, which refuses ill-formed UTF-8, so no validation here.
    Decoded decodeAt (std::string_view utf8, std::size_t pos)
    {
        const auto lead = static_cast<unsigned char> (utf8[pos]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The lead byte gives the top bits and each following byte adds six. For the bytes c3 a9,
        // 0xc3 & 0x1f is 3, and 3 << 6 | 0x29 gives 0xe9, an e with an acute accent.
        char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1fu) : length == 3 ? (lead & 0x0fu) : (lead & 0x07u);

        for (std::size_t i = 1; i < length && pos + i < utf8.size(); ++i)
            cp = (cp << 6) | (static_cast<unsigned char> (utf8[pos + i]) & 0x3fu);

        return { cp, length };
    }

    // ECMAScript's WhiteSpace and LineTerminator, which String.prototype.trim removes.
    bool isWhiteSpace (char32_t c)
    {
        return c == 0x09 || c == 0x0a || c == 0x0b || c == 0x0c || c == 0x0d || c == 0x20 || c == 0xa0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
               c == 0x3000 || c == 0xfeff;
    }

    // Marks drawn onto the character before them. Without a base character they do not count as
    // visible text, so showsNothing() skips them.
    bool isCombiningMark (char32_t c)
    {
        return (c >= 0x0300 && c <= 0x036f) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05bd) ||
               (c >= 0x0610 && c <= 0x061a) || (c >= 0x064b && c <= 0x065f) || (c >= 0x1ab0 && c <= 0x1aff) ||
               (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0x302a && c <= 0x302f) ||
               (c >= 0x3099 && c <= 0x309a) || (c >= 0xfe20 && c <= 0xfe2f);
    }

    // Characters that draw nothing of their own: format characters (Unicode category Cf, bidi
    // controls among them), variation selectors, tags, and the fillers and blanks that look empty.
    bool isInvisible (char32_t c)
    {
        // White space is included because trimming clears only the ends: a space between two
        // zero-width characters is still there when showsNothing() looks.
        return isWhiteSpace (c) || c == 0x00ad || c == 0x034f || (c >= 0x0600 && c <= 0x0605) || c == 0x061c ||
               c == 0x06dd || c == 0x070f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
               (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
               (c >= 0x2060 && c <= 0x206f) || c == 0x2800 || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
               c == 0xffa0 || (c >= 0xfff0 && c <= 0xfffb) || (c >= 0x1bca0 && c <= 0x1bca3) ||
               (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
    }

    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For the bytes 61 e2 82 ac it
    // passes ac and 82, stops at e2 and returns 3. The text must not be empty.
    std::size_t lengthOfLastChar (std::string_view utf8)
    {
        std::size_t length = 1;

        while (length < utf8.size() && (static_cast<unsigned char> (utf8[utf8.size() - length]) & 0xc0u) == 0x80u)
            ++length;

        return length;
    }

    std::optional<std::int64_t> integerIn (const nlohmann::json& value, std::int64_t lowest)
    {
        // Floating-point numbers are refused even when whole, so 3.0 does not pass as 3.
        if (!value.is_number_integer())
            return std::nullopt;

        if (value.is_number_unsigned())
        {
            // Compared while still unsigned: a value above the signed 64-bit range would turn
            // negative if it were cast first.
            const auto u = value.get<std::uint64_t>();
            return u <= static_cast<std::uint64_t> (int32Max) && static_cast<std::int64_t> (u) >= lowest
                       ? std::optional<std::int64_t> (static_cast<std::int64_t> (u))
                       : std::nullopt;
        }

        const auto v = value.get<std::int64_t>();
        return v >= lowest && v <= int32Max ? std::optional<std::int64_t> (v) : std::nullopt;
    }

    /** A text field: nothing when it is missing, the trimmed text, or the reason it is refused. */
    std::variant<std::string, const char*> readName (const nlohmann::json& body, const char* key)
    {
        // On a body that is not a JSON object find() returns end(), so such a body is refused here
        // as a missing name.
        const auto found = body.find (key);

        if (found == body.end() || !found->is_string())
            return text::nameMissing;

        // A view into the string held by the body; it is copied only when the name is accepted.
        const auto trimmed = trimWhiteSpace (found->get_ref<const std::string&>());
        const auto chars = countChars (trimmed);

        if (chars < 2)
            return text::nameMissing;

        if (chars > nameMaxChars)
            return text::nameTooLong;

        // Must come before showsNothing(), which counts characters below 0x20 as blank: a name of
        // two U+0001 is reported as invalid, not as missing.
        if (hasControlChars (trimmed))
            return text::nameInvalid;

        if (showsNothing (trimmed))
            return text::nameMissing;

        return std::string (trimmed);
    }

    std::variant<std::string, const char*> readAddress (const nlohmann::json& body)
    {
        const auto found = body.find ("address");

        // Unlike a name, the address is optional: a missing field, null and a text of white space
        // alone all end up as an empty string.
        if (found == body.end() || found->is_null())
            return std::string();

        if (!found->is_string())
            return text::addressInvalid;

        const auto trimmed = trimWhiteSpace (found->get_ref<const std::string&>());

        if (countChars (trimmed) > addressMaxChars)
            return text::addressTooLong;

        if (hasControlChars (trimmed))
            return text::addressInvalid;

        return std::string (trimmed);
    }
} // namespace

std::string_view trimWhiteSpace (std::string_view utf8)
{
    while (!utf8.empty())
    {
        const auto first = decodeAt (utf8, 0);

        if (!isWhiteSpace (first.codePoint))
            break;

        // decodeAt() takes the length from the lead byte alone, so it is capped here; removing
        // more than the view holds is undefined.
        utf8.remove_prefix (std::min (first.length, utf8.size()));
    }

    while (!utf8.empty())
    {
        const auto length = lengthOfLastChar (utf8);

        if (!isWhiteSpace (decodeAt (utf8, utf8.size() - length).codePoint))
            break;

        utf8.remove_suffix (length);
    }

    return utf8;
}

std::size_t countChars (std::string_view utf8)
{
    std::size_t chars = 0;

    // Each byte that is not a continuation byte starts a code point. A letter followed by a
    // separate combining accent therefore counts as two.
    for (const auto byte : utf8)
        if ((static_cast<unsigned char> (byte) & 0xc0u) != 0x80u)
            ++chars;

    return chars;
}

bool hasControlChars (std::string_view utf8)
{
    for (std::size_t pos = 0; pos < utf8.size();)
    {
        const auto decoded = decodeAt (utf8, pos);

        // Decoding is needed for 0x80 to 0x9f: those values also occur as continuation bytes of
        // ordinary letters, so testing single bytes would refuse valid names.
        if (decoded.codePoint < 0x20 || (decoded.codePoint >= 0x7f && decoded.codePoint <= 0x9f))
            return true;

        pos += decoded.length;
    }

    return false;
}

bool showsNothing (std::string_view utf8)
{
    for (std::size_t pos = 0; pos < utf8.size();)
    {
        const auto decoded = decodeAt (utf8, pos);

        // One visible character is enough to decide. An empty text shows nothing, so it gives
        // true.
        if (!isInvisible (decoded.codePoint) && !isCombiningMark (decoded.codePoint) && decoded.codePoint >= 0x20)
            return false;

        pos += decoded.length;
    }

    return true;
}

std::optional<std::int64_t> tierFromNumber (std::int64_t value)
{
    // Zero and negative multiples of tierStep leave no remainder either, so the sign needs its own
    // test.
    if (value <= 0 || value > maxTier || value % tierStep != 0)
        return std::nullopt;

    return value;
}

std::optional<std::int64_t> tierFromQuery (std::string_view digits)
{
    std::int64_t value = 0;

    // Ten characters cannot overflow 64 bits, and the cap also bounds leading zeros.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;

    const auto* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars (digits.data(), end, value);

    // Parsing must use up the whole text, so "100x" is refused. A leading minus does parse, and
    // tierFromNumber() then refuses the negative value.
    if (error != std::errc() || ptr != end)
        return std::nullopt;

    return tierFromNumber (value);
}

std::variant<Submission, std::string> checkSubmission (const nlohmann::json& body)
{
    Submission s;

    // Both names follow the same rules; the pointer in each pair says which member receives the
    // accepted text.
    for (auto [key, target] : { std::pair { "firstname", &s.firstname }, std::pair { "lastname", &s.lastname } })
    {
        auto name = readName (body, key);

        if (auto* refused = std::get_if<const char*> (&name))
            return *refused;

        *target = std::move (std::get<std::string> (name));
    }

    auto address = readAddress (body);

    if (auto* refused = std::get_if<const char*> (&address))
        return *refused;

    s.address = std::move (std::get<std::string> (address));

    // A missing or null flag leaves the member as Submission initialises it.
    if (const auto contest = body.find ("contest"); contest != body.end() && !contest->is_null())
    {
        if (!contest->is_boolean())
            return text::contestInvalid;

        s.contest = contest->get<bool>();
    }

    // value() throws on anything but an object, which the name checks above have already refused.
    // A missing field becomes null, which integerIn() rejects.
    const auto throws = integerIn (body.value ("throws", nlohmann::json()), 0);

    if (!throws)
        return text::throwsInvalid;

    const auto tierNumber = integerIn (body.value ("tier", nlohmann::json()), 1);
    const auto tier = tierNumber ? tierFromNumber (*tierNumber) : std::nullopt;

    if (!tier)
        return text::tierInvalid;

    const auto credits = integerIn (body.value ("credits", nlohmann::json()), 0);

    // Credits equal to the tier are enough. The tier is known to be valid by now, so it can be
    // used here and in the division below.
    if (!credits || *credits < *tier)
        return text::creditsTooFew;

    // Each hit earns a fixed number of credits, and the throw that reaches a tier is not yet
    // counted when the tier is recorded, so fewer throws than this cannot be played.
    if (*throws < *tier / creditsPerHit - 1)
        return text::throwsImpossible;

    s.throws = *throws;
    s.tier = *tier;
    s.credits = *credits;
    return s;
}
} // namespace highscore
