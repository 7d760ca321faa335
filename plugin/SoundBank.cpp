/*
 * Decodes encoded recordings into two-channel float buffers, each at its recording's own sample
 * rate. The default constructor passes the embedded set to the other constructor, which runs
 * decodeInto once per slot. Conversion to device rates is left to the conversions member.
 */
#include "SoundBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qr
{
namespace
{
    void decodeInto (juce::AudioFormatManager& formats, const SoundBank::Source& source,
                     juce::AudioBuffer<float>& buffer, double& sampleRate)
    {
        if (source.data == nullptr || source.size == 0)
            return;

        // The stream only borrows the bytes; the reader owns the stream from here on.
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (source.data, source.size, false)));

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return;

        const auto length = (int) reader->lengthInSamples;
        buffer.setSize (2, length);
        buffer.clear();
        reader->read (&buffer, 0, length, 0, true, reader->numChannels > 1);

        // Playback reads channels 0 and 1 of a sound, so a mono recording is copied to the second.
        if (reader->numChannels == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, length);

        sampleRate = reader->sampleRate;
    }
} // namespace

SoundBank::SoundBank()
    : SoundBank (embeddedRecordings())
{
}

SoundBank::SoundBank (const Sources& sources)
{
    for (auto& buffer : buffers)
        buffer.setSize (0, 0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Order matters: a source's index is the SoundSlot number that playback asks for, so source 0
    // must be the music.
    for (size_t slot = 0; slot < (size_t) numSlots; ++slot)
        decodeInto (formats, sources[slot], buffers[slot], sampleRates[slot]);
}
} // namespace qr
