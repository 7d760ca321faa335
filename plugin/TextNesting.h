#pragma once

#include <cstddef>

namespace qr
{
/** The framework's JSON and XML readers recurse once per nesting level, so a hostile text
    nested deeply enough overflows the stack. These scans run first and refuse such texts.
    They may overcount (brackets in XML comments, for instance) but never undercount. */
bool jsonNestingExceeds (const char* text, size_t numBytes, int maximumDepth);
bool xmlNestingExceeds (const char* text, size_t numBytes, int maximumDepth);
} // namespace qr
