#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace qr::playback
{
/** Samples a recording of sourceSamples at sourceRate needs at targetRate, rounded up. */
int convertedLength (int sourceSamples, double sourceRate, double targetRate) noexcept;

/** Resamples both channels of a stereo recording to targetRate with a windowed-sinc filter;
    input past the recording's end reads as silence. An empty source gives two empty channels. */
void convertToRate (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                    juce::AudioBuffer<float>& destination);

/** The voice a new effect takes: the first idle one, otherwise the one that has played longest
    (the lower index on a tie), whose sound then stops at once. */
template <typename VoiceArray>
std::size_t chooseVoice (const VoiceArray& voices) noexcept
{
    std::size_t oldest = 0;

    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        if (!voices[i].active)
            return i;

        if (voices[i].position > voices[oldest].position)
            oldest = i;
    }

    return oldest;
}
} // namespace qr::playback
