/*
 * Holds tables of input texts and runs each through one of the qr text checks that stand in front
 * of the JSON and XML readers. Each row pairs a text with the verdict wanted. The checks do not
 * agree on what true means, so some loops negate the result before comparing it with the row. The
 * tests share nothing but the row type.
 */
#include <gtest/gtest.h>

#include "common/TextNesting.h"

#include <string>

namespace
{
// The text is a std::string passed on with its size, so a zero byte inside it, as in "a\0b" with
// length 3, reaches the check.
struct Case
{
    std::string text;
    // True when the text must be turned away, whichever way round the check under test reports it.
    bool refused;
};
} // namespace

TEST (TextChecks, Utf8MustBeWellFormed)
{
    const Case cases[] = {
        { "", false },
        { "plain <Quirlo/>", false },
        { "Z\u00f6e \u20ac \U0001F37A \U0010FFFF", false },
        { std::string ("a\0b", 3), false },
        { "\x80", true },
        { "a\xbf", true },
        { "\xc0\xaf", true },             // overlong '/'
        { "\xc1\xbf", true },             // overlong
        { "\xe0\x80\xaf", true },         // overlong three-byte form
        { "\xed\xa0\x80", true },         // surrogate
        { "\xf4\x90\x80\x80", true },     // above U+10FFFF
        { "\xf5\x80\x80\x80", true },     // lead byte beyond U+10FFFF
        { "\xf8\x88\x80\x80\x80", true }, // five-byte form
        { "\xff\xfe", true },
        { "\xc3", true },     // cut short at the end
        { "\xe2\x82", true }, // cut short at the end
        { "\xc3(", true },    // continuation missing
        { "/\xff\xffWWWWWW\xff\xffpm\xff\xff\x87i?\xfe", true },
    };

    for (const auto& c : cases)
    {
        // Broken bytes would garble the log, so the trace shows a quoted, escaped form.
        SCOPED_TRACE (::testing::PrintToString (c.text));
        // Negated because this check returns true for good text.
        EXPECT_EQ (!qr::utf8IsWellFormed (c.text.data(), c.text.size()), c.refused);
    }
}

TEST (TextChecks, JsonNumbersStayWithinTheReadersIntegers)
{
    // The line is drawn by digit count: 18 integer digits pass and 19 are refused, although
    // 1234567890123456789 would still fit an int64. Exponents pass with 9 digits and fail with 10.
    // Digits after the decimal point are not limited.
    const Case cases[] = {
        { "[123456789012345678, -123456789012345678]", false },
        { "[1234567890123456789]", true },
        { "[-1234567890123456789]", true },
        { "[0.000001234567890123456789012345, 3.14159265358979323846264338]", false },
        { "[1.5e-324, 1e308, 2E+10, 1e123456789]", false },
        { "[1e1234567890]", true },
        { "[1E-1234567890]", true },
        { "[1.5e+1234567890]", true },
        // Digits and signs inside strings are text.
        { R"({"first": "12345678901234567890", "last": '1e1234567890 -', "x": "\"99999999999999999999"})", false },
        // A double quote inside a single-quoted string opens nothing.
        { R"(['"', 12345678901234567890])", true },
        // The reader takes whatever follows a minus sign as the first digit.
        { "[- 5]", true },
        { "[-.99999999999999999999]", true },
        { "[-x1]", true },
        { "[1, -]", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (qr::jsonNumberOverflows (c.text.data(), c.text.size()), c.refused);
    }
}

TEST (TextChecks, JsonNestingCountsBracketsAfterEitherKindOfString)
{
    // Real depth is 4: the outer bracket plus three. If the lone double quote opened a string, the
    // three inner brackets would be hidden and the depth would read 1.
    const std::string afterDoubleQuoteInSingleQuotes = R"(['"', [[[1]]]])";
    const std::string insideStrings = R"(["[[[[", '[[[['])";

    EXPECT_TRUE (
        qr::jsonNestingExceeds (afterDoubleQuoteInSingleQuotes.data(), afterDoubleQuoteInSingleQuotes.size(), 3));
    // Real depth is 1 with a limit of 1, so reaching the limit is still allowed.
    EXPECT_FALSE (qr::jsonNestingExceeds (insideStrings.data(), insideStrings.size(), 1));
}

TEST (TextChecks, XmlProcessingInstructionsOnlyAsTheDeclaration)
{
    const Case cases[] = {
        { "<?xml version=\"1.0\"?>\n<Quirlo a=\"&lt;?\"/>", false },
        { "  <?xml version=\"1.0\"?><Quirlo/>", false },
        { "<Quirlo/>", false },
        { "<Quirlo><?pi?>\x08text</Quirlo>", true },
        { "<?xml?><Quirlo><?xml?></Quirlo>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qr::xmlHasInnerProcessingInstruction (c.text.data(), c.text.size()), c.refused) << c.text;
}

TEST (TextChecks, XmlReaderMeetsNoMoreElementsThanAllowedWhateverTheirTags)
{
    const auto repeated = [] (const std::string& tag, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += tag;
        return text;
    };

    // At most depth 4 and 8 element starts.
    const Case cases[] = {
        { R"(<?xml version="1.0"?><Quirlo a="1"><PARAM id="x"/><PARAM/></Quirlo>)", false },
        { "<Quirlo>" + repeated ("<a/>", 7) + "</Quirlo>", false },
        { "<Quirlo>" + repeated ("<a/>", 8) + "</Quirlo>", true },
        { "<Quirlo>" + repeated ("<0a>", 9), true },
        { "<Quirlo>" + repeated ("< a>", 9), true },
        { R"(<Quirlo x="</a></a></a></a>">)" + repeated ("<a>", 6), true },
        { "<Quirlo><![CDATA[</a></a></a></a>]]><a><a><a><a>", true },
        { "<Quirlo><!-- --></Quirlo>", true },
        { "<!DOCTYPE Quirlo><Quirlo/>", true },
    };

    // The root counts as an element: 1 + 7 passes, 1 + 8 does not. The row with closing tags in an
    // attribute has only 7 elements but is 7 deep, so those tags must not lower the depth.
    for (const auto& c : cases)
        EXPECT_EQ (!qr::xmlSafeToParse (c.text.data(), c.text.size(), 4, 8), c.refused) << c.text;
}
