#pragma once

#include <cstddef>

namespace qr
{
/** The framework's JSON and XML readers trust their input: they recurse once per nesting level,
    walk UTF-8 by its lead bytes without looking for the end of the text, and read a number's
    digits into fixed-size integers without checking for overflow. These scans run first and
    refuse texts that would make them fail. They may refuse a few odd texts that would read
    well, but never pass one that would not. */

/** Whether the bytes are UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing
    above U+10FFFF, no sequence cut short. Only then does every byte the scans below see as plain
    ASCII read as that character in the framework. */
bool utf8IsWellFormed (const char* text, size_t numBytes);

bool jsonNestingExceeds (const char* text, size_t numBytes, int maximumDepth);
bool xmlNestingExceeds (const char* text, size_t numBytes, int maximumDepth);

/** Whether a number outside the strings could overflow juce::JSON's reader: more integer digits
    than an int64 holds (18), more exponent digits than an int holds (9), or a minus sign not
    followed by a digit (the reader then takes any character as the first digit). */
bool jsonNumberOverflows (const char* text, size_t numBytes);

/** Whether a processing instruction ("<?") stands anywhere but at the start, as the declaration:
    the framework's XML reader skips one inside an element while looking for the next tag, then
    rolls back to before it when text follows, and loops there for ever. */
bool xmlHasInnerProcessingInstruction (const char* text, size_t numBytes);

/** Whether a markup declaration ("<!": a comment, a CDATA section or a document type) stands
    anywhere. The framework's writer makes none. In its reader a document type's entities put
    markup back into the text being read, through themselves if they like, and a comment or a
    CDATA section holds close tags that the nesting check would count. */
bool xmlHasMarkupDeclaration (const char* text, size_t numBytes);

/** Whether more than maximumElements element starts ('<' not followed by '/') stand in the text.
    The framework's reader recurses at most once for each of them, whatever the tags look like
    (a name that starts with a digit, a gap after the '<'), so this bounds its stack where the
    nesting check, which follows the tags, cannot. */
bool xmlElementStartsExceed (const char* text, size_t numBytes, int maximumElements);

/** All checks that must pass before juce::JSON::parse or juce::parseXML may read the text. */
bool jsonSafeToParse (const char* text, size_t numBytes, int maximumDepth);
bool xmlSafeToParse (const char* text, size_t numBytes, int maximumDepth, int maximumElements);
} // namespace qr
