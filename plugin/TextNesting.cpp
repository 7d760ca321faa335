/*
 * Measures how deeply a JSON or XML text nests, in one pass over the bytes with neither recursion
 * nor allocation. Each scan keeps a running depth and a little state that tells structure from
 * quoted content, and stops at the first level past the maximum.
 */
#include "TextNesting.h"

namespace qr
{
bool jsonNestingExceeds (const char* text, size_t numBytes, int maximumDepth)
{
    int depth = 0;
    bool inString = false;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and brackets after it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // With a maximum of 2, a second open bracket goes on and a third returns true.
            if (++depth > maximumDepth)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}

bool xmlNestingExceeds (const char* text, size_t numBytes, int maximumDepth)
{
    const auto isNameStart = [] (char c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (unsigned char) c >= 0x80; };

    int depth = 0;
    bool inTag = false;
    char quote = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];
        const auto next = i + 1 < numBytes ? text[i + 1] : '\0';

        if (inTag)
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '/' && next == '>')
            {
                // A self-closing element was counted at its opening bracket, so that level is
                // taken back here.
                --depth;
                inTag = false;
                ++i;
            }
            else if (c == '>')
            {
                inTag = false;
            }
        }
        else if (c == '<')
        {
            if (next == '/')
            {
                --depth;
            }
            else if (isNameStart (next))
            {
                inTag = true;

                if (++depth > maximumDepth)
                    return true;
            }
        }
    }

    return false;
}
} // namespace qr
