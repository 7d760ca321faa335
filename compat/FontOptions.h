#pragma once

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{
/** The font description that newer versions of the framework build fonts from.

    JUCE 7 builds the same font from (typeface name, height, style flags) or from a typeface
    directly, so this value only carries those and converts into a Font where one is expected:
    code written as `juce::Font (juce::FontOptions (name, height, flags))` or
    `juce::Font (juce::FontOptions (typeface).withHeight (height))` then compiles unchanged on
    either version.
*/
class FontOptions
{
public:
    FontOptions (const String& typefaceNameToUse, float fontHeightToUse, int styleFlagsToUse)
        : typefaceName (typefaceNameToUse)
        , fontHeight (fontHeightToUse)
        , styleFlags (styleFlagsToUse)
    {
    }

    explicit FontOptions (Typeface::Ptr typefaceToUse)
        : typefaceName (typefaceToUse != nullptr ? typefaceToUse->getName() : String())
        , fontHeight (Font().getHeight())
        , styleFlags (Font::plain)
        , typeface (std::move (typefaceToUse))
    {
    }

    [[nodiscard]] FontOptions withName (const String& x) const { return with (&FontOptions::typefaceName, x); }
    [[nodiscard]] FontOptions withHeight (float x) const { return with (&FontOptions::fontHeight, x); }
    [[nodiscard]] FontOptions withStyleFlags (int x) const { return with (&FontOptions::styleFlags, x); }
    [[nodiscard]] FontOptions withTypeface (Typeface::Ptr x) const
    {
        return with (&FontOptions::typeface, std::move (x));
    }

    [[nodiscard]] const String& getName() const noexcept { return typefaceName; }
    [[nodiscard]] float getHeight() const noexcept { return fontHeight; }
    [[nodiscard]] int getStyleFlags() const noexcept { return styleFlags; }
    [[nodiscard]] Typeface::Ptr getTypeface() const noexcept { return typeface; }

    // A typeface, where one is given, is the font itself: its name and style are the typeface's.
    operator Font() const
    {
        return typeface != nullptr ? Font (typeface).withHeight (fontHeight)
                                   : Font (typefaceName, fontHeight, styleFlags);
    }

private:
    template <typename Member, typename Value>
    FontOptions with (Member FontOptions::*member, Value&& value) const
    {
        auto copy = *this;
        copy.*member = std::forward<Value> (value);
        return copy;
    }

    String typefaceName;
    float fontHeight;
    int styleFlags;
    Typeface::Ptr typeface;
};
} // namespace juce

#endif
