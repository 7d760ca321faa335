#include "PlaybackMaths.h"

#include <soxr.h>

#include <cmath>
#include <system_error>
#include <thread>

namespace qr::playback
{
namespace
{
    // Input the filter sees beyond each end of a loop: far more than the high-quality filter's
    // reach on either side at any rate pair, so the part kept is the filter's steady state.
    constexpr int loopOverlap = 16384;

    /** Resamples one channel of inputLength samples into outputLength samples; what the library
        does not fill stays silent. soxr's output is aligned with its input: its filter delay is
        taken out. */
    void resampleChannel (const float* input, int inputLength, double sourceRate, double targetRate, float* output,
                          int outputLength)
    {
        // HQ: 20-bit precision, a stop band below -120 dB and a linear-phase pass band flat within
        // 0.01 dB to 91.3 % of the lower Nyquist frequency (20.1 kHz at 44.1 kHz).
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
        const auto runtime = soxr_runtime_spec (1);
        const float* in[] { input };
        float* out[] { output };
        std::size_t produced = 0;

        const auto error = soxr_oneshot (sourceRate, targetRate, 1u, in, (std::size_t) inputLength, nullptr, out,
                                         (std::size_t) outputLength, &produced, &io, &quality, &runtime);

        if (error != nullptr)
            produced = 0;

        juce::FloatVectorOperations::clear (output + produced, outputLength - (int) produced);
    }

    /** Both channels side by side, the right one on a thread of its own: on a machine with a core
        to spare the sounds are ready in half the time. The buffers are only touched through raw
        pointers taken here, so the two threads share nothing but the samples they each own. */
    void resample (const juce::AudioBuffer<float>& input, double sourceRate, double targetRate,
                   juce::AudioBuffer<float>& output)
    {
        const auto inputLength = input.getNumSamples();
        const auto outputLength = output.getNumSamples();
        const auto* inputs = input.getArrayOfReadPointers();
        auto* const* outputs = output.getArrayOfWritePointers();
        const auto convert = [&] (int channel)
        { resampleChannel (inputs[channel], inputLength, sourceRate, targetRate, outputs[channel], outputLength); };

        std::thread right;

        try
        {
            right = std::thread ([&] { convert (1); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the right channel follows the left one here instead.
        }

        convert (0);

        if (right.joinable())
            right.join();
        else
            convert (1);
    }

    /** The loop laid out from loopOverlap samples before its start to loopOverlap after its end,
        wrapping round as often as a short loop needs. */
    juce::AudioBuffer<float> wrappedLoop (const juce::AudioBuffer<float>& loop)
    {
        const auto length = loop.getNumSamples();
        juce::AudioBuffer<float> wrapped (2, length + 2 * loopOverlap);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* in = loop.getReadPointer (channel);
            auto* out = wrapped.getWritePointer (channel);

            for (int i = 0; i < wrapped.getNumSamples(); ++i)
                out[i] = in[((i - loopOverlap) % length + length) % length];
        }

        return wrapped;
    }

    void convertLoop (const juce::AudioBuffer<float>& loop, double sourceRate, double targetRate,
                      juce::AudioBuffer<float>& destination)
    {
        const auto wrapped = wrappedLoop (loop);
        juce::AudioBuffer<float> converted (2, convertedLength (wrapped.getNumSamples(), sourceRate, targetRate));
        resample (wrapped, sourceRate, targetRate, converted);

        // Any stretch of one loop's length out of the steady middle joins itself: its last sample
        // and its first are neighbours in the converted stream, less than one step apart in time,
        // since the length is rounded up. Starting at the loop's own start keeps its timing.
        const auto start = (int) std::lround (loopOverlap * targetRate / sourceRate);

        for (int channel = 0; channel < 2; ++channel)
            destination.copyFrom (channel, 0, converted, channel, start, destination.getNumSamples());
    }
} // namespace

int convertedLength (int sourceSamples, double sourceRate, double targetRate) noexcept
{
    const auto speedRatio = sourceRate / targetRate;
    return (int) std::ceil ((double) sourceSamples / speedRatio);
}

void convertToRate (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                    juce::AudioBuffer<float>& destination, Ends ends)
{
    const auto sourceSamples = source.getNumSamples();

    if (sourceSamples <= 0 || source.getNumChannels() < 2 || sourceRate <= 0.0 || targetRate <= 0.0)
    {
        destination.setSize (2, 0);
        return;
    }

    if (juce::approximatelyEqual (sourceRate, targetRate))
    {
        destination.setSize (2, sourceSamples);
        for (int channel = 0; channel < 2; ++channel)
            destination.copyFrom (channel, 0, source, channel, 0, sourceSamples);
        return;
    }

    destination.setSize (2, convertedLength (sourceSamples, sourceRate, targetRate));

    if (ends == Ends::loop)
        convertLoop (source, sourceRate, targetRate, destination);
    else
        resample (source, sourceRate, targetRate, destination);
}
} // namespace qr::playback
