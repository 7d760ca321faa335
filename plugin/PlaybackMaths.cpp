#include "PlaybackMaths.h"

#include <cmath>

namespace qr::playback
{
int convertedLength (int sourceSamples, double sourceRate, double targetRate) noexcept
{
    const auto speedRatio = sourceRate / targetRate;
    return (int) std::ceil ((double) sourceSamples / speedRatio);
}

void convertToRate (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                    juce::AudioBuffer<float>& destination)
{
    const auto sourceSamples = source.getNumSamples();

    if (sourceSamples <= 0 || source.getNumChannels() < 2)
    {
        destination.setSize (2, 0);
        return;
    }

    const auto speedRatio = sourceRate / targetRate;
    const auto length = convertedLength (sourceSamples, sourceRate, targetRate);
    destination.setSize (2, length);

    for (int channel = 0; channel < 2; ++channel)
    {
        juce::Interpolators::WindowedSinc interpolator;
        interpolator.process (speedRatio, source.getReadPointer (channel), destination.getWritePointer (channel),
                              length, sourceSamples, 0);
    }
}
} // namespace qr::playback
