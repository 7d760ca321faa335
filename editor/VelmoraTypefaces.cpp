#include "VelmoraTypefaces.h"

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
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    clearSingletonInstance();
}

void VelmoraTypefaces::install()
{
    auto* instance = getInstance();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == instance)
        return;

    juce::LookAndFeel::setDefaultLookAndFeel (instance);
    // Fonts resolved before this point were cached with the framework's own choices.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr VelmoraTypefaces::findEmbeddedTypeface (const juce::Font& font) const
{
    const auto& name = font.getTypefaceName();
    const auto bold = font.isBold();

    if (name == "Avenir Next" || name == juce::Font::getDefaultSansSerifFontName())
        return bold ? sansBold : sans;

    if (name == "Snell Roundhand")
        return script;

    if (name == "Courier New")
        return bold ? monoBold : mono;

    return nullptr;
}

juce::Typeface::Ptr VelmoraTypefaces::getTypefaceForFont (const juce::Font& font)
{
    if (auto embedded = findEmbeddedTypeface (font))
        return embedded;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
