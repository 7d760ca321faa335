/*
 * Drives the audio engine block by block and compares its state and samples with calculated
 * values. Requests made with setMusic and playEffect take effect in the next rendered block, and a
 * probe then shows the voices, the music position and the requests still waiting. The fixture
 * swaps the decoded recordings for synthetic ones, either constant or telling their own position,
 * so that the expected gain of a sample can be worked out. Voices, ramps and positions last from
 * block to block, so the order of preparing, stopping voices and rendering matters within a test.
 * The remaining tests cover preparation with the real bank and the rate conversion by itself.
 */
#include <gtest/gtest.h>

#include "helpers/PlaybackProbe.h"
#include "plugin/PlaybackMaths.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
using Probe = QuirloPlaybackProbe;
using Sounds = std::array<juce::AudioBuffer<float>, qr::SoundBank::numSlots>;

// The fixture sounds are handed over with this rate, and tests that prepare again repeat it: a
// different rate would have the bank converted anew and the fixture sounds replaced.
constexpr double rate = 48000.0;
constexpr int musicLength = 96000;
constexpr int fadeSamples = 19200; // 0.4 s at 48 kHz
// The two sides differ, so swapped channels show up, and their mean of 0.4 equals neither of them.
constexpr float effectLeft = 0.2f;
constexpr float effectRight = 0.6f;

// Music whose samples tell their own position; the right side is twice the left.
float musicLeftAt (int position)
{
    // The value climbs from 0.25 to just under 0.346 within one loop and never reaches zero, so a
    // test can divide an output sample by it to get the applied gain. The modulo follows the music
    // round its loop.
    return 0.25f + (float) (position % musicLength) * 1.0e-6f;
}

juce::AudioBuffer<float> fixtureMusic()
{
    juce::AudioBuffer<float> music (2, musicLength);
    for (int i = 0; i < musicLength; ++i)
    {
        music.setSample (0, i, musicLeftAt (i));
        music.setSample (1, i, 2.0f * musicLeftAt (i));
    }
    return music;
}

juce::AudioBuffer<float> constantSound (int length)
{
    juce::AudioBuffer<float> sound (2, length);
    juce::FloatVectorOperations::fill (sound.getWritePointer (0), effectLeft, length);
    juce::FloatVectorOperations::fill (sound.getWritePointer (1), effectRight, length);
    return sound;
}

// Slot 0 is the music and slots 1 to 3 are effects. Slot 2 is long enough that a voice set to
// position 25000 is still playing after a short block.
Sounds fixtureSounds()
{
    return { fixtureMusic(), constantSound (1000), constantSound (30000), constantSound (5000) };
}

void setParameter (QuirloProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A new AudioBuffer of this kind is not cleared, so comparisons with exact silence also depend on
// processBlock writing its whole output. The block is also the moment at which waiting requests
// are carried out.
juce::AudioBuffer<float> render (QuirloProcessor& processor, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

/** Keeps one bank alive for the whole suite, so that each processor does not decode again. */
class PlaybackEngine : public ::testing::Test
{
protected:
    // GoogleTest runs this before it constructs the first fixture object, so the bank is already
    // held when the first processor member is built.
    static void SetUpTestSuite() { sharedBank.emplace(); }
    static void TearDownTestSuite() { sharedBank.reset(); }

    // Installs the synthetic sounds with their rate, which lets most tests render without a
    // prepareToPlay of their own.
    void SetUp() override { Probe::useSounds (processor, rate, fixtureSounds()); }

    // Puts the voices back to their idle default, so that the next effect lands in voice 0, where
    // the tests look for it.
    void stopAllVoices()
    {
        for (auto& voice : Probe::voices (processor))
            voice = {};
    }

    // The optional delays creating the shared pointer until the suite starts and lets it be
    // released when the suite ends, instead of at program start and exit.
    static inline std::optional<juce::SharedResourcePointer<qr::SoundBank>> sharedBank;
    QuirloProcessor processor;
};
} // namespace

TEST_F (PlaybackEngine, TwentyFiveRequestsBeforeOneBlockFillEveryVoiceThenStealTheFirst)
{
    // Requests 0 to 23 take voices 0 to 23 with gains 0.01 to 0.24. Request 24, with gain 0.25 and
    // slot 1 + 24 % 3 = 1, finds no idle voice. As nothing has been rendered yet, the voices are
    // all at position 0, and the tie goes to voice 0.
    for (int request = 0; request < 25; ++request)
        processor.playEffect (1 + request % 3, (float) (request + 1) / 100.0f);

    render (processor, 64);

    const auto& voices = Probe::voices (processor);
    EXPECT_FLOAT_EQ (voices[0].gain, 0.25f);
    EXPECT_EQ (voices[0].sound, 1);

    for (size_t v = 1; v < voices.size(); ++v)
    {
        EXPECT_TRUE (voices[v].active) << v;
        EXPECT_FLOAT_EQ (voices[v].gain, (float) (v + 1) / 100.0f) << v;
        // A position of 64 shows that the voice started with the block's first sample.
        EXPECT_EQ (voices[v].position, 64.0) << v;
    }
}

TEST_F (PlaybackEngine, NewEffectTakesAnIdleVoiceElseTheOneThatPlayedLongest)
{
    // Voices start at position 100 except for those listed. An idleVoice of -1 means that all of
    // them are busy.
    struct Case
    {
        const char* name;
        std::vector<std::pair<size_t, double>> positions; // exceptions to 100 samples
        int idleVoice;
        size_t expected;
    };

    const Case cases[] = {
        { "all equal: the first", {}, -1, 0 },
        { "the longest played", { { 17, 20000.0 }, { 3, 15000.0 } }, -1, 17 },
        { "a tie: the lower index", { { 20, 25000.0 }, { 9, 25000.0 } }, -1, 9 },
        { "an idle voice before any steal", { { 10, 25000.0 } }, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& voices = Probe::voices (processor);

        // The whole array is written again for each case, so nothing stays over from the one
        // before. Existing voices play sound 2 and the new request sound 3, which marks the voice
        // that was taken.
        for (size_t v = 0; v < voices.size(); ++v)
            voices[v] = { 2, 100.0, 0.5f, (int) v != c.idleVoice };

        for (const auto& [index, position] : c.positions)
            voices[index].position = position;

        processor.playEffect (3, 0.7f);
        render (processor, 16);

        for (size_t v = 0; v < voices.size(); ++v)
            EXPECT_EQ (voices[v].sound, v == c.expected ? 3 : 2) << v;

        // A taken voice starts its sound from the beginning: 16 after the block, not 116.
        EXPECT_EQ (voices[c.expected].position, 16.0);
        EXPECT_FLOAT_EQ (voices[c.expected].gain, 0.7f);
    }
}

TEST_F (PlaybackEngine, MusicFadesLinearlyPausesWhereItFadedOutAndResumesThere)
{
    // The gain applied to each output sample, given the music position of the block's start.
    const auto gains = [this] (int numSamples, int startPosition)
    {
        std::vector<float> result;
        // The run is cut into blocks of 480, so the fade has to continue across block borders.
        // numSamples must be a multiple of 480, as it is here with 20160, or 42 blocks.
        for (int done = 0; done < numSamples; done += 480)
        {
            const auto block = render (processor, 480);
            for (int i = 0; i < 480; ++i)
                result.push_back (block.getSample (0, i) / musicLeftAt (startPosition + done + i));
        }
        return result;
    };

    processor.setMusic (true, 0.8f);
    const auto fadeIn = gains (fadeSamples + 960, 0);

    // The gain already moves on the first sample, hence i + 1. Sample 9599 is exactly halfway, at
    // 0.4, and sample 19199 is the first at the full 0.8.
    for (int i : { 0, 999, 9599, fadeSamples - 1 })
        EXPECT_NEAR (fadeIn[(size_t) i], 0.8f * (float) (i + 1) / fadeSamples, 1.0e-4f) << i;

    EXPECT_NEAR (fadeIn.back(), 0.8f, 1.0e-5f);

    processor.setMusic (false, 0.0f);
    // Music began at position 0 and advanced through 20160 samples, so that is where the fade-out
    // starts.
    const auto pausedAt = fadeSamples + 960;
    const auto fadeOut = gains (fadeSamples + 960, pausedAt);

    for (int i : { 0, 9599, fadeSamples - 2 })
        EXPECT_NEAR (fadeOut[(size_t) i], 0.8f * (1.0f - (float) (i + 1) / fadeSamples), 1.0e-4f) << i;

    const auto positionAfterFade = Probe::musicPosition (processor);
    // Ten more fade steps' worth of blocks must neither sound nor move the music: a paused
    // position stays put however long the pause lasts.
    const auto silence = render (processor, 4800);
    EXPECT_EQ (silence.getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (Probe::musicPosition (processor), positionAfterFade);
    // The position stops when the fade ends, at 20160 + 19200 = 39360, although that run went on
    // for another 960 samples.
    EXPECT_EQ (positionAfterFade, (double) (pausedAt + fadeSamples));

    processor.setMusic (true, 0.5f);
    const auto resumed = render (processor, 480);
    // Dividing by the expected gain leaves the music sample, which shows that playback goes on at
    // 39360. The fade takes 0.4 s again although its target is now 0.5 instead of 0.8.
    for (int i : { 0, 100, 479 })
        EXPECT_NEAR (resumed.getSample (0, i) / (0.5f * (float) (i + 1) / fadeSamples),
                     musicLeftAt ((int) positionAfterFade + i), 1.0e-4f)
            << i;
}

TEST_F (PlaybackEngine, VolumesAreClampedAndForeignEffectSlotsRefused)
{
    struct MusicCase
    {
        float volume;
        float target;
    };

    for (auto c : { MusicCase { 1.5f, 1.0f }, MusicCase { 0.3f, 0.3f }, MusicCase { -1.0f, 0.0f } })
    {
        processor.setMusic (true, c.volume);
        // The target can be read after a block only, as the request waits until then.
        render (processor, 64);
        EXPECT_EQ (Probe::musicTarget (processor), c.target) << c.volume;
    }

    struct EffectCase
    {
        int slot;
        float volume;
        bool starts;
        float gain;
    };

    // Out-of-range volumes are pulled to 0 or 1, and an effect at volume 0 still occupies a voice.
    // Slot 0 belongs to the music and slots 4 and -1 do not exist, so those start nothing, and
    // their gain is not looked at.
    const EffectCase effects[] = {
        { 1, 2.0f, true, 1.0f },  { 3, -0.5f, true, 0.0f }, { 2, 0.4f, true, 0.4f },
        { 0, 1.0f, false, 0.0f }, { 4, 1.0f, false, 0.0f }, { -1, 1.0f, false, 0.0f },
    };

    for (const auto& c : effects)
    {
        SCOPED_TRACE (c.slot);
        auto& voices = Probe::voices (processor);
        stopAllVoices();

        processor.playEffect (c.slot, c.volume);
        render (processor, 16);
        EXPECT_EQ (voices[0].active, c.starts);
        if (c.starts)
        {
            EXPECT_EQ (voices[0].gain, c.gain);
        }
    }
}

TEST_F (PlaybackEngine, OutputLevelIsExactSilenceAtItsLowestSetting)
{
    struct Case
    {
        float decibels;
        float gain;
    };

    // Gains follow 10 to the power of dB / 20, so -47.9 dB gives about 0.0040272. At -48 dB the
    // formula would still give about 0.004, but the lowest setting must yield exactly 0.
    for (auto c :
         { Case { -48.0f, 0.0f }, Case { -47.9f, 0.0040272f }, Case { 0.0f, 1.0f }, Case { 6.0f, 1.9952623f } })
    {
        SCOPED_TRACE (c.decibels);
        setParameter (processor, "pegel", c.decibels);
        processor.prepareToPlay (rate, 512); // ends the level ramp
        // This comes after the preparation because preparing at an unchanged rate keeps voices
        // playing, and the previous case's effect would be added to this one.
        stopAllVoices();

        processor.playEffect (2, 1.0f);
        const auto out = render (processor, 256);

        for (int i = 0; i < 256; ++i)
        {
            ASSERT_NEAR (out.getSample (0, i), effectLeft * c.gain, 1.0e-6f) << i;
            ASSERT_NEAR (out.getSample (1, i), effectRight * c.gain, 1.0e-6f) << i;
        }

        // The tolerance above would let a tiny remainder through, so silence is compared exactly,
        // and the step just above it must still be audible.
        if (c.gain == 0.0f)
            EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
        else
            EXPECT_GT (out.getMagnitude (0, 256), 0.0f);
    }
}

TEST_F (PlaybackEngine, MonoOutputGetsTheMeanOfBothSides)
{
    processor.playEffect (1, 1.0f);
    const auto effect = render (processor, 128, 1);
    EXPECT_NEAR (effect.getSample (0, 0), (effectLeft + effectRight) * 0.5f, 1.0e-6f);
    EXPECT_NEAR (effect.getSample (0, 127), (effectLeft + effectRight) * 0.5f, 1.0e-6f);

    // Music at full volume without its fade: switch it on, then let a preparation end the ramp.
    Probe::voices (processor)[0].active = false;
    processor.setMusic (true, 1.0f);
    // The request has to be taken up by a block before the preparation can end its fade.
    render (processor, 16);
    processor.prepareToPlay (rate, 512);
    // The short block above has moved the music on, so the expected samples are counted from the
    // position it reached.
    const auto start = (int) Probe::musicPosition (processor);
    const auto music = render (processor, 128, 1);

    // The right side is twice the left, so the mean of both is 1.5 times the left.
    for (int i : { 0, 64, 127 })
        EXPECT_NEAR (music.getSample (0, i), 1.5f * musicLeftAt (start + i), 1.0e-6f) << i;
}

TEST_F (PlaybackEngine, EffectsLevelRampsWithinBlocksUpTo2048AndHoldsInLongerOnes)
{
    constexpr int rampSamples = 2400; // 0.05 s

    for (int blockSize : { 2048, 4096 })
    {
        SCOPED_TRACE (blockSize);
        setParameter (processor, "geraeusche", 1.0f);
        // Ends the ramp at 1.0, so that the change to 0.5 made afterwards begins a new ramp with
        // the rendered block.
        processor.prepareToPlay (rate, blockSize);
        stopAllVoices();

        setParameter (processor, "geraeusche", 0.5f);
        processor.playEffect (2, 1.0f);
        const auto out = render (processor, blockSize);

        if (blockSize <= 2048)
        {
            // After 1001 of 2400 ramp samples the level is 1 - 0.5 * 1001 / 2400 = 0.7915, and the
            // left side reads about 0.1583.
            for (int i : { 0, 1000, 2047 })
                EXPECT_NEAR (out.getSample (0, i), effectLeft * (1.0f - 0.5f * (float) (i + 1) / rampSamples), 1.0e-5f)
                    << i;
        }
        else
        {
            // In a block longer than 2048 samples the new level applies from the first sample on,
            // without a ramp.
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (out.getSample (0, i), effectLeft * 0.5f) << i;
        }
    }
}

TEST_F (PlaybackEngine, EmptyRecordingIsSilentAndEndsItsVoiceAtOnce)
{
    auto sounds = fixtureSounds();
    // Both the music and one effect lose their samples, as the looping player and the one-shot
    // voices each have to cope with a length of 0. There is no loop to wrap within, so the music
    // position must stay at 0.
    sounds[0].setSize (2, 0);
    sounds[1].setSize (2, 0);
    Probe::useSounds (processor, rate, std::move (sounds));

    processor.setMusic (true, 1.0f);
    processor.playEffect (1, 1.0f);
    const auto out = render (processor, 512);

    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (Probe::voices (processor)[0].active);
    EXPECT_EQ (Probe::musicPosition (processor), 0.0);
}

TEST_F (PlaybackEngine, FullQueueDropsFurtherEffectsButNeverTheMusicState)
{
    processor.setMusic (true, 0.7f);

    for (int i = 0; i < 70; ++i)
        processor.playEffect (1 + i % 3, 1.0f);

    // The queue holds 63 requests, so the last of the 70 effects are dropped without blocking the
    // caller.
    EXPECT_EQ (Probe::requestsWaiting (processor), 63);

    // As the editor closes while the audio device is stopped: the latest state wins.
    processor.setMusic (true, 0.4f);
    processor.setMusic (false, 0.0f);
    // A single block empties the whole queue and applies the newest music state, which got through
    // although the queue was full when it was set.
    render (processor, 64);
    EXPECT_EQ (Probe::musicTarget (processor), 0.0f);
    EXPECT_EQ (Probe::requestsWaiting (processor), 0);

    for (int i = 0; i < 70; ++i)
        processor.playEffect (2, 1.0f);

    processor.setMusic (true, 0.6f);
    render (processor, 64);
    EXPECT_EQ (Probe::musicTarget (processor), 0.6f);
}

//==============================================================================
TEST (PlaybackPreparation, ConvertsTheBankOncePerRateAndKeepsPlaybackAtTheSameRate)
{
    QuirloProcessor processor;
    const auto& bank = Probe::bank (processor);

    processor.prepareToPlay (48000.0, 512);
    // This pointer serves below as the identity of the converted set: the same pointer after
    // another preparation means that nothing was converted again.
    const auto* sounds = Probe::completeSounds (processor);
    ASSERT_NE (sounds, nullptr);
    // The sources come at two rates. The music is already at 48 kHz and keeps its length, while
    // the effects are at 44.1 kHz and grow by 48000 / 44100, rounded up.
    EXPECT_EQ (sounds->sound (0)->getNumSamples(), bank.buffers[0].getNumSamples());
    for (int slot = 1; slot < qr::SoundBank::numSlots; ++slot)
    {
        EXPECT_EQ (sounds->sound (slot)->getNumChannels(), 2);
        EXPECT_EQ (sounds->sound (slot)->getNumSamples(),
                   (int) std::ceil (bank.buffers[(size_t) slot].getNumSamples() * 48000.0 / 44100.0))
            << slot;
    }

    processor.setMusic (true, 1.0f);
    processor.playEffect (2, 1.0f);
    // Four blocks of 512 put both the music and the effect at position 2048.
    for (int block = 0; block < 4; ++block)
        render (processor, 512);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (Probe::sounds (processor), sounds) << "converted again at an unchanged rate";
    EXPECT_EQ (Probe::musicPosition (processor), 2048.0);
    EXPECT_TRUE (Probe::voices (processor)[0].active);
    EXPECT_EQ (Probe::voices (processor)[0].position, 2048.0);

    // Positions count samples of the converted sounds, so at a new rate they would point to other
    // moments: the music starts over and the voices stop.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (Probe::musicPosition (processor), 0.0);
    EXPECT_FALSE (Probe::voices (processor)[0].active);
    const auto* converted = Probe::completeSounds (processor);
    ASSERT_NE (converted, nullptr);
    EXPECT_EQ (converted->sound (0)->getNumSamples(),
               (int) std::ceil (bank.buffers[0].getNumSamples() * 44100.0 / 48000.0));
    EXPECT_EQ (converted->sound (2)->getNumSamples(), bank.buffers[2].getNumSamples());
}

TEST (PlaybackMaths, ConvertedLengthRoundsUp)
{
    struct Case
    {
        int samples;
        double from, to;
        int expected;
    };

    // One sample from 44.1 to 96 kHz gives 2.18, so 3; ten from 48 to 44.1 kHz give 9.19, so 10.
    // An exact result such as 48000 must not be pushed up by one through floating-point error.
    for (auto c :
         { Case { 44100, 44100.0, 48000.0, 48000 }, Case { 1000, 48000.0, 48000.0, 1000 },
           Case { 1, 44100.0, 96000.0, 3 }, Case { 10, 48000.0, 44100.0, 10 }, Case { 0, 44100.0, 48000.0, 0 } })
        EXPECT_EQ (qr::playback::convertedLength (c.samples, c.from, c.to), c.expected)
            << c.samples << " at " << c.from << " to " << c.to;
}

namespace
{
// The right side is the left with its sign turned, which lets a test check both channels by
// comparing them.
juce::AudioBuffer<float> stereoTone (double frequency, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> tone (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
        tone.setSample (0, i, v);
        tone.setSample (1, i, -v);
    }
    return tone;
}

/** The tone's frequency from its first and last rising zero crossing between begin and end, each
    placed between its two samples by linear interpolation. */
double measuredFrequency (const float* samples, int begin, int end, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = begin + 1; i < end; ++i)
    {
        // Taking the second sample at zero or above counts a crossing that hits a sample exactly
        // once. With -0.1 followed by 0.3 the crossing lies a quarter of the way between them.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const auto at = (i - 1) + (double) -samples[i - 1] / (double) (samples[i] - samples[i - 1]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    }

    // A run of n crossings spans n - 1 periods: three of them, the outer two 96 samples apart at
    // 48 kHz, give 2 * 48000 / 96 = 1000 Hz. Fewer than two give 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

TEST (PlaybackMaths, ConversionKeepsPitchAndLevelUpToTheTopOfThePassBand)
{
    struct Case
    {
        double from, to, frequency;
    };

    const Case cases[] = {
        { 44100.0, 48000.0, 1000.0 },  { 44100.0, 96000.0, 1000.0 },  { 48000.0, 44100.0, 1000.0 },
        { 44100.0, 88200.0, 20000.0 }, { 48000.0, 44100.0, 20000.0 }, // 20 kHz: flat within 0.1 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz from " + juce::String (c.from) + " to " + juce::String (c.to));
        juce::AudioBuffer<float> converted;
        // One second of tone goes in, so the result must be one second at the new rate.
        qr::playback::convertToRate (stereoTone (c.frequency, c.from, (int) c.from), c.from, c.to, converted);
        ASSERT_EQ (converted.getNumChannels(), 2);
        ASSERT_EQ (converted.getNumSamples(), (int) std::ceil (c.to));

        // The middle 0.8 s, away from the recording's ends.
        const auto begin = (int) (0.1 * c.to), end = (int) (0.9 * c.to);
        EXPECT_NEAR (measuredFrequency (converted.getReadPointer (0), begin, end, c.to), c.frequency,
                     0.001 * c.frequency);
        // A sine's RMS is its peak divided by the square root of 2. Multiplying that back gives
        // the peak, and an unchanged peak of 1 is 0 dB.
        EXPECT_NEAR (decibels (converted.getRMSLevel (0, begin, end - begin) * std::sqrt (2.0)), 0.0, 0.1);
        EXPECT_EQ (converted.getSample (1, begin), -converted.getSample (0, begin));
    }
}

TEST (PlaybackMaths, ConversionRemovesWhatTheNewRateCannotCarry)
{
    // 23 kHz lies above 22.05 kHz: at 44.1 kHz it would fold back to 21.1 kHz.
    juce::AudioBuffer<float> converted;
    qr::playback::convertToRate (stereoTone (23000.0, 48000.0, 48000), 48000.0, 44100.0, converted);
    // Measured from 0.1 s for 0.8 s at the new rate, again leaving out the ends. At most a
    // hundred-thousandth of the amplitude may be left.
    EXPECT_LT (decibels (converted.getRMSLevel (0, 4410, 35280) * std::sqrt (2.0)), -100.0);
}

TEST (PlaybackMaths, EqualRatesCopyBitForBitAndEmptyStaysEmpty)
{
    auto noise = stereoTone (1234.5, 44100.0, 5000);
    // The fixed seed repeats the same noise in each run. Noise would not survive filtering or
    // interpolation bit for bit, so a match proves a plain copy.
    juce::Random random (7);
    for (int i = 0; i < 5000; ++i)
        noise.setSample (1, i, random.nextFloat() * 2.0f - 1.0f);

    for (auto ends : { qr::playback::Ends::silence, qr::playback::Ends::loop })
    {
        juce::AudioBuffer<float> copy;
        qr::playback::convertToRate (noise, 44100.0, 44100.0, copy, ends);
        ASSERT_EQ (copy.getNumSamples(), 5000);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (
                std::memcmp (copy.getReadPointer (channel), noise.getReadPointer (channel), 5000 * sizeof (float)), 0);
    }

    // The source has neither channels nor a usable rate, and the target holds 10 old samples. The
    // result must still be stereo, with no samples left.
    juce::AudioBuffer<float> empty (0, 0), converted (2, 10);
    qr::playback::convertToRate (empty, 0.0, 48000.0, converted);
    EXPECT_EQ (converted.getNumChannels(), 2);
    EXPECT_EQ (converted.getNumSamples(), 0);
}

TEST (PlaybackMaths, ConvertedLoopJoinsItselfWithoutAStep)
{
    // 100 whole cycles of 900 Hz (49 samples each) at 44.1 kHz; at 48 kHz the loop is 5333.3
    // samples long, so its converted length is rounded and the seam falls between samples.
    const auto loop = stereoTone (900.0, 44100.0, 4900);

    for (double target : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (target);
        juce::AudioBuffer<float> converted;
        qr::playback::convertToRate (loop, 44100.0, target, converted, qr::playback::Ends::loop);
        const auto length = converted.getNumSamples();
        ASSERT_EQ (length, qr::playback::convertedLength (4900, 44100.0, target));

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = converted.getReadPointer (channel);
            auto largestStep = 0.0f;
            // The largest step between neighbours inside the loop is the yardstick: the step from
            // the last sample back to the first may not exceed it.
            for (int i = 1; i < length; ++i)
                largestStep = std::max (largestStep, std::abs (samples[i] - samples[i - 1]));

            EXPECT_LE (std::abs (samples[0] - samples[length - 1]), largestStep) << channel;
            // Had the conversion taken silence to lie beyond the loop, the tone would sink towards
            // both ends. A hundred samples hold at least one peak at either target rate.
            EXPECT_NEAR (converted.getMagnitude (channel, 0, 100), 1.0f, 0.01f) << "full level at the start";
            EXPECT_NEAR (converted.getMagnitude (channel, length - 100, 100), 1.0f, 0.01f) << "and at the end";
        }
    }
}
