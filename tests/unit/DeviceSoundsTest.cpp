// The recordings at the device's rate: shared per rate, converted in the background, and what the
// audio thread plays before, while and after that happens. Rates below the recordings' keep every
// conversion short, also under the sanitizers.
#include <gtest/gtest.h>

#include "helpers/PlaybackProbe.h"
#include "plugin/PlaybackMaths.h"
#include "plugin/QuirloProcessor.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
using Probe = QuirloPlaybackProbe;

void prepare (QuirloProcessor& processor, double rate)
{
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
}

juce::AudioBuffer<float> render (QuirloProcessor& processor, int numSamples = 512)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

/** Stands in for the conversion on the bank: every sound waits until the test opens the gate,
    then converts as usual. Its state is shared with the conversion thread, so that a conversion
    still under way when the test ends never reaches freed memory. */
class HeldConversions
{
public:
    explicit HeldConversions (qr::SoundBank& soundBank)
        : bank (soundBank)
    {
        bank.conversions.setConverter (
            [held = state] (const juce::AudioBuffer<float>& source, double from, double to, bool loop,
                            juce::AudioBuffer<float>& destination)
            {
                held->gate.wait (60000);
                qr::playback::convertToRate (source, from, to, destination,
                                             loop ? qr::playback::Ends::loop : qr::playback::Ends::silence);
                ++held->finished;
            });
    }

    ~HeldConversions()
    {
        open();
        bank.conversions.setConverter (nullptr);
    }

    void open() { state->gate.signal(); }
    int finished() const { return state->finished.load(); }

private:
    struct State
    {
        juce::WaitableEvent gate { true };
        std::atomic<int> finished { 0 };
    };

    qr::SoundBank& bank;
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace

TEST (DeviceSounds, PrepareReturnsAtOnceAndSoundsPlayFromTheirStartWhenConverted)
{
    juce::SharedResourcePointer<qr::SoundBank> bank;
    HeldConversions held (*bank);
    QuirloProcessor processor;

    prepare (processor, 32000.0); // would never return if it converted itself
    EXPECT_EQ (held.finished(), 0);

    processor.setMusic (true, 1.0f);
    processor.playEffect (qr::applaus, 1.0f);
    const auto waiting = render (processor);

    EXPECT_EQ (waiting.getMagnitude (0, 512), 0.0f) << "silence, not garbage, while converting";
    EXPECT_EQ (Probe::musicPosition (processor), 0.0) << "the music waits at its start";
    EXPECT_FALSE (Probe::voices (processor)[0].active);

    held.open();
    const auto* sounds = Probe::completeSounds (processor);
    ASSERT_NE (sounds, nullptr);
    EXPECT_EQ (held.finished(), 4);

    processor.prepareToPlay (32000.0, 512); // same rate: keeps everything, ends the music's fade-in
    processor.playEffect (qr::applaus, 1.0f);
    const auto out = render (processor);
    const auto& music = *sounds->sound (qr::musik);
    const auto& applause = *sounds->sound (qr::applaus);

    for (int i : { 0, 100, 511 })
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (out.getSample (channel, i), music.getSample (channel, i) + applause.getSample (channel, i),
                         1.0e-6f)
                << channel << " " << i;

    EXPECT_EQ (Probe::musicPosition (processor), 512.0);
}

TEST (DeviceSounds, OfflineRenderWaitsForTheSoundsAndALiveDeviceNeverDoes)
{
    for (auto offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "live");
        juce::SharedResourcePointer<qr::SoundBank> bank;
        HeldConversions held (*bank);
        QuirloProcessor processor;
        processor.setNonRealtime (offline);
        prepare (processor, 32000.0);
        processor.playEffect (qr::gulp, 1.0f);

        std::thread opener (
            [&]
            {
                if (offline)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    held.open();
                }
            });

        // 0.1 s in one block, as a bounce renders: the gulp's start, at full level.
        constexpr int blockSize = 9600;
        const auto out = render (processor, blockSize);
        opener.join();
        const auto* sounds = Probe::sounds (processor);

        if (offline)
        {
            ASSERT_TRUE (sounds->isComplete());
            const auto& gulp = *sounds->sound (qr::gulp);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (out.getSample (0, i), gulp.getSample (0, i)) << i;
            EXPECT_GT (out.getMagnitude (0, blockSize), 0.01f);
        }
        else
        {
            EXPECT_FALSE (sounds->isComplete());
            EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
        }
    }
}

TEST (DeviceSounds, ProcessorsAtOneRateShareOneSetThatTheLastToLeaveFrees)
{
    juce::SharedResourcePointer<qr::SoundBank> bank;
    std::weak_ptr<const qr::DeviceSounds> shared48;
    {
        QuirloProcessor first, second, third;
        prepare (first, 48000.0);
        prepare (second, 48000.0);
        prepare (third, 32000.0);
        ASSERT_NE (Probe::completeSounds (first), nullptr);
        ASSERT_NE (Probe::completeSounds (third), nullptr);

        EXPECT_EQ (Probe::sounds (first), Probe::sounds (second));
        EXPECT_NE (Probe::sounds (first), Probe::sounds (third));
        EXPECT_EQ (Probe::sounds (first)->sound (qr::musik), &bank->buffers[qr::musik])
            << "at its own rate the music is the recording itself";
        shared48 = Probe::share (first);

        // Everyone playing, past the quiet start of the recordings.
        for (auto* processor : { &first, &second, &third })
        {
            processor->setMusic (true, 1.0f);
            processor->playEffect (qr::applaus, 1.0f);
            for (int block = 0; block < 20; ++block)
                render (*processor);
        }

        {
            // A fourth at a new rate, its conversion held: the others play on meanwhile.
            HeldConversions held (*bank);
            QuirloProcessor fourth;
            prepare (fourth, 22050.0);

            for (int block = 0; block < 8; ++block)
            {
                const auto a = render (first), b = render (second), c = render (third);
                EXPECT_GT (a.getMagnitude (0, 512), 0.0f) << block;
                EXPECT_GT (c.getMagnitude (0, 512), 0.0f) << block;
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << block << " " << i;
            }

            EXPECT_FALSE (Probe::sounds (fourth)->isComplete());
            EXPECT_TRUE (Probe::voices (third)[0].active);
        } // the fourth goes while its conversion is still held

        EXPECT_FALSE (shared48.expired());
    }

    EXPECT_TRUE (shared48.expired()) << "the last processor at 48 kHz freed the set";

    QuirloProcessor later;
    prepare (later, 48000.0);
    EXPECT_NE (Probe::share (later).lock(), nullptr);
}

TEST (DeviceSounds, ProcessorAndBankMayGoWhileAConversionRuns)
{
    for (int round = 0; round < 2; ++round)
    {
        // The only processor: its bank goes with it, in the middle of converting.
        QuirloProcessor processor;
        prepare (processor, 22050.0 * (round + 1));
        render (processor);
    }

    juce::SharedResourcePointer<qr::SoundBank> bank;
    for (int round = 0; round < 3; ++round)
    {
        QuirloProcessor processor;
        prepare (processor, 32000.0);
    }

    QuirloProcessor last;
    prepare (last, 32000.0);
    EXPECT_NE (Probe::completeSounds (last), nullptr);
}
