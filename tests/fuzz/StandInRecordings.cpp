// The fuzz targets' recordings: four short tones at one rate, written as WAV when first asked
// for. Decoding the shipped music under the sanitizers took most of a target's minute, and none
// of the inputs reaches what is in a recording, only that there is one to play.
#include "plugin/SoundBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double standInRate = 48000.0;

juce::MemoryBlock toneAsWav (double frequency, int numSamples)
{
    juce::AudioBuffer<float> tone (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / standInRate);
        tone.setSample (0, i, value);
        tone.setSample (1, i, value);
    }

    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), standInRate, 2, 16, {}, 0));

    if (writer != nullptr)
    {
        stream.release(); // the writer owns it now and flushes it when it goes
        writer->writeFromAudioSampleBuffer (tone, 0, numSamples);
    }

    return bytes;
}
} // namespace

namespace qr
{
SoundBank::Sources SoundBank::embeddedRecordings()
{
    static const juce::MemoryBlock tones[] = { toneAsWav (220.0, 9600), toneAsWav (440.0, 2400),
                                               toneAsWav (660.0, 4800), toneAsWav (880.0, 2400) };
    static_assert (std::size (tones) == numSlots);

    Sources sources;

    for (size_t slot = 0; slot < sources.size(); ++slot)
        sources[slot] = { tones[slot].getData(), tones[slot].getSize() };

    return sources;
}
} // namespace qr
