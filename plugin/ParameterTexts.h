#pragma once

#include <juce_core/juce_core.h>

namespace qr
{
/** At or below this many decibels the output level is silence, and its text says so. */
inline constexpr float silenceThresholdDb = -47.95f;

/** "100 %" for 1.0: the level in whole percent. */
juce::String percentText (float value);

/** The leading number of the text, read as percent; no number reads as 0. Not clamped. */
float percentParse (const juce::String& text);

/** "-inf dB" at or below the silence threshold, otherwise one decimal place and " dB". */
juce::String decibelText (float value);

/** The linear gain of an output level in decibels; exactly 0 where the text reads "-inf dB". */
float gainForPegel (float decibels);
} // namespace qr
