#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace qr::playback
{
/** Samples a recording of sourceSamples at sourceRate needs at targetRate, rounded up. */
int convertedLength (int sourceSamples, double sourceRate, double targetRate) noexcept;

/** What a recording's ends join to while it is converted. */
enum class Ends
{
    silence, // a sound played once: before its start and after its end there is nothing
    loop     // a sound played round and round: its end runs on into its start
};

/** Resamples both channels of a stereo recording to targetRate (convertedLength samples) with
    libsoxr's high-quality linear-phase filter; at equal rates it copies, bit for bit. A loop
    comes out seamless: the filter sees the recording's start after its end and its end before
    its start. An empty source, or one the library refuses, gives silence of the right form. */
void convertToRate (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                    juce::AudioBuffer<float>& destination, Ends ends = Ends::silence);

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
