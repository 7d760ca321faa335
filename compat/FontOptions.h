#pragma once

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{
/** The font description that newer versions of the framework build fonts from.

    JUCE 7 builds the same font from (typeface name, height, style flags) directly, so this value
    only carries those three and converts into a Font where one is expected: code written as
    `juce::Font (juce::FontOptions (name, height, flags))` then compiles unchanged on either
    version.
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

    [[nodiscard]] FontOptions withName (const String& x) const { return { x, fontHeight, styleFlags }; }
    [[nodiscard]] FontOptions withHeight (float x) const { return { typefaceName, x, styleFlags }; }
    [[nodiscard]] FontOptions withStyleFlags (int x) const { return { typefaceName, fontHeight, x }; }

    [[nodiscard]] const String& getName() const noexcept { return typefaceName; }
    [[nodiscard]] float getHeight() const noexcept { return fontHeight; }
    [[nodiscard]] int getStyleFlags() const noexcept { return styleFlags; }

    operator Font() const { return Font (typefaceName, fontHeight, styleFlags); }

private:
    String typefaceName;
    float fontHeight;
    int styleFlags;
};
} // namespace juce

#endif
