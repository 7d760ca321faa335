#include "ParameterTexts.h"

#include <cmath>

namespace qr
{
juce::String percentText (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

float percentParse (const juce::String& text)
{
    return text.getFloatValue() / 100.0f;
}

juce::String decibelText (float value)
{
    if (value <= silenceThresholdDb)
        return "-inf dB";

    // Round first so that a value a hair below zero is not written as "-0.0".
    const auto tenths = std::round ((double) value * 10.0);
    return juce::String (tenths == 0.0 ? 0.0 : tenths / 10.0, 1, false) + " dB";
}

float gainForPegel (float decibels)
{
    if (decibels <= silenceThresholdDb)
        return 0.0f;

    return std::pow (10.0f, 0.05f * decibels);
}
} // namespace qr
