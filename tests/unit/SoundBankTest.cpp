/*
 * Checks how the sound bank decodes its recordings into a buffer and a sample rate per slot, and
 * how processors share one bank. Two tests decode the embedded recordings and check length, level
 * and loop ends. A third swaps in broken and mono sources built in memory. The last reaches the
 * bank through live processors and marks a sample to tell one decoding from another.
 */
#include <gtest/gtest.h>

#include "helpers/PlaybackProbe.h"
#include "plugin/QuirloProcessor.h"
#include "plugin/SoundBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace
{
// The ramp rises from -0.5 and stays below 0.5. A count of 0 skips the loop and yields a WAV
// without samples.
juce::MemoryBlock monoWav (int numSamples, double sampleRate)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> ramp (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        ramp.setSample (0, i, (float) i / (float) (numSamples + 1) - 0.5f);

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::MemoryOutputStream (bytes, false), sampleRate, 1, 16, {}, 0)); // the writer owns the stream
    writer->writeFromAudioSampleBuffer (ramp, 0, numSamples);
    // Destroying the writer completes the WAV header and flushes the stream, so the block must not
    // be read before this.
    writer.reset();
    return bytes;
}
} // namespace

TEST (SoundBank, DecodesTheEmbeddedRecordingsInStereoBelowFullScale)
{
    const qr::SoundBank bank;

    struct Expected
    {
        const char* key;
        double sampleRate;
        double minSeconds, maxSeconds;
    };

    // Rows stand in slot order, because one index picks both the row and the bank's slot; the key
    // only labels failures.
    const Expected expected[] = {
        { "musik", 48000.0, 30.0, 60.0 },
        { "gulp", 44100.0, 0.4, 0.7 },
        { "applaus", 44100.0, 3.5, 4.5 },
        { "glasbruch", 44100.0, 0.55, 0.85 },
    };

    for (size_t slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE (expected[slot].key);
        const auto& buffer = bank.buffers[slot];
        EXPECT_EQ (bank.sampleRates[slot], expected[slot].sampleRate);
        EXPECT_EQ (buffer.getNumChannels(), 2);
        const auto seconds = buffer.getNumSamples() / expected[slot].sampleRate;
        EXPECT_GE (seconds, expected[slot].minSeconds);
        EXPECT_LE (seconds, expected[slot].maxSeconds);
        EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.1f);
        EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0f);
    }
}

// The engine loops the whole decoded music, so the file's two ends must meet without a step:
// whole MP3 frames, and quiet at both ends where the decoder warms up and the encoder pads.
TEST (SoundBank, MusicDecodesToASeamlessLoop)
{
    const qr::SoundBank bank;
    const auto& music = bank.buffers[qr::musik];
    const auto length = music.getNumSamples();

    // An MPEG-1 Layer III frame holds 1152 samples per channel, so a remainder means a partial
    // frame.
    EXPECT_EQ (length % 1152, 0);
    EXPECT_LT (music.getMagnitude (0, 1000), 0.01f);
    EXPECT_LT (music.getMagnitude (length - 1000, 1000), 0.01f);
    // A loud middle keeps an entirely silent buffer from passing the two checks above.
    EXPECT_GT (music.getMagnitude (length / 2, 4800), 0.1f);
}

TEST (SoundBank, SlotThatDoesNotDecodeStaysEmptyAndMonoPlaysOnBothSides)
{
    const char garbage[] = "this is not a recording of anything at all, just bytes";
    const auto emptyWav = monoWav (0, 44100.0);
    const auto mono = monoWav (2000, 22050.0);

    struct Case
    {
        const char* name;
        qr::SoundBank::Source source;
    };

    const Case undecodable[] = {
        { "garbage", { garbage, sizeof (garbage) } },
        { "no samples", { emptyWav.getData(), emptyWav.getSize() } },
        { "no bytes", { nullptr, 0 } },
    };

    for (const auto& c : undecodable)
    {
        SCOPED_TRACE (c.name);
        // Gulp keeps its embedded source, to show that a failed slot leaves the others intact.
        auto sources = qr::SoundBank::embeddedRecordings();
        sources[qr::applaus] = c.source;
        sources[qr::glasbruch] = { mono.getData(), mono.getSize() };
        const qr::SoundBank bank (sources);

        EXPECT_EQ (bank.buffers[qr::applaus].getNumChannels(), 0);
        EXPECT_EQ (bank.buffers[qr::applaus].getNumSamples(), 0);
        EXPECT_EQ (bank.sampleRates[qr::applaus], 0.0);

        EXPECT_EQ (bank.buffers[qr::gulp].getNumChannels(), 2);
        EXPECT_GT (bank.buffers[qr::gulp].getNumSamples(), 0);

        const auto& both = bank.buffers[qr::glasbruch];
        ASSERT_EQ (both.getNumChannels(), 2);
        ASSERT_EQ (both.getNumSamples(), 2000);
        EXPECT_EQ (bank.sampleRates[qr::glasbruch], 22050.0);
        // Sample 100 is about -0.45 and sample 1900 about 0.45, so a constant buffer cannot pass
        // as two equal channels.
        EXPECT_NE (both.getSample (0, 100), both.getSample (0, 1900));
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (both.getSample (0, i), both.getSample (1, i)) << i;
    }
}

TEST (SoundBank, ProcessorsShareOneBankAndTheNextAfterThemDecodesAnew)
{
    // Far above the 1.0 that the first test sets as the limit for decoded samples, so decoding
    // should not produce it.
    constexpr float mark = 123.0f;
    const qr::SoundBank* firstBank = nullptr;
    {
        auto first = std::make_unique<QuirloProcessor>();
        auto second = std::make_unique<QuirloProcessor>();
        firstBank = &QuirloPlaybackProbe::bank (*first);
        EXPECT_EQ (&QuirloPlaybackProbe::bank (*second), firstBank);

        // Mark the shared bank, so that a bank built later is told apart even at the same address.
        QuirloPlaybackProbe::bank (*first).buffers[qr::gulp].setSample (0, 0, mark);
        // From here the second processor alone must keep the bank alive.
        first.reset();
        EXPECT_EQ (QuirloPlaybackProbe::bank (*second).buffers[qr::gulp].getSample (0, 0), mark);
    }

    // Both earlier processors are destroyed by now, so finding the mark here would mean their bank
    // had outlived them.
    QuirloProcessor third;
    const auto& fresh = QuirloPlaybackProbe::bank (third);
    EXPECT_NE (fresh.buffers[qr::gulp].getSample (0, 0), mark);
    EXPECT_EQ (fresh.buffers[qr::gulp].getNumChannels(), 2);
}
