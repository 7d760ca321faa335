/*
 * Loads five embedded font files into typefaces when the singleton is constructed, then builds
 * each requested font directly around one of them, so no lookup by family name takes part.
 */
#include "VelmoraTypefaces.h"

#include "compat/FontOptions.h"

#include <BinaryData.h>

namespace
{
juce::Typeface::Ptr loadEmbedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (VelmoraTypefaces)

VelmoraTypefaces::VelmoraTypefaces()
    : sans (loadEmbedded (BinaryData::LatoRegular_ttf, BinaryData::LatoRegular_ttfSize))
    , sansBold (loadEmbedded (BinaryData::LatoBold_ttf, BinaryData::LatoBold_ttfSize))
    , script (loadEmbedded (BinaryData::DancingScriptRegular_otf, BinaryData::DancingScriptRegular_otfSize))
    , mono (loadEmbedded (BinaryData::LiberationMonoRegular_ttf, BinaryData::LiberationMonoRegular_ttfSize))
    , monoBold (loadEmbedded (BinaryData::LiberationMonoBold_ttf, BinaryData::LiberationMonoBold_ttfSize))
{
}

VelmoraTypefaces::~VelmoraTypefaces()
{
    // Resets the singleton pointer, which would otherwise dangle once the framework has deleted
    // this object at shutdown.
    clearSingletonInstance();
}

juce::Font VelmoraTypefaces::font (Family family, float height, bool bold) const
{
    // The script ignores bold: font (Family::script, 20.0f, true) gives the same font as with
    // false.
    const auto& typeface = family == Family::script ? script
                           : family == Family::mono ? (bold ? monoBold : mono)
                                                    : (bold ? sansBold : sans);
    // A style change would drop the typeface and look the family up by name again, so the
    // weight is chosen through the typeface alone.
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}
