// The processor as a host drives it: the audio thread runs processBlock without pause, the message
// thread delivers the page's events, and the host asks for and restores the state on a thread of
// its own, all at once. Built with ThreadSanitizer (tools/test.sh, build-tsan) a data race fails
// the run; in the plain build the test still catches crashes and corrupted state.
#include <gtest/gtest.h>

#include "editor/PageBridge.h"
#include "plugin/QuirloProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto stressDuration = std::chrono::seconds (3);

juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}

juce::String gameWithCredits (int credits)
{
    return R"({"credits": )" + juce::String (credits) + R"(, "throwCount": 3, "nextTier": 200, "muted": false})";
}

/** Runs processBlock until told to stop; counts blocks and remembers any sample that was not finite. */
struct AudioThread
{
    explicit AudioThread (QuirloProcessor& p)
        : processor (p)
    {
    }

    void run (const std::atomic<bool>& stop)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (!stop.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (!std::isfinite (buffer.getSample (channel, i)))
                        nonFinite = true;

            ++blocks;
        }
    }

    QuirloProcessor& processor;
    std::atomic<int> blocks { 0 };
    std::atomic<bool> nonFinite { false };
};

void prepare (QuirloProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
}

/** The host's thread: saves, restores what it saved, and now and then a project of its own. */
void hostStateLoop (QuirloProcessor& processor, const juce::MemoryBlock& project, const std::atomic<bool>& stop,
                    std::atomic<int>& rounds)
{
    while (!stop.load())
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

        if (rounds % 8 == 0)
            processor.setStateInformation (project.getData(), (int) project.getSize());

        ++rounds;
    }
}
} // namespace

TEST (ThreadStress, AudioBridgeEventsAndHostStateCallsRunAtOnce)
{
    QuirloProcessor processor;
    prepare (processor);

    // A project as the host stored it earlier, to restore while everything runs.
    QuirloProcessor earlier;
    earlier.setGameState (gameWithCredits (500));
    earlier.editorWidth = 1500;
    juce::MemoryBlock project;
    earlier.getStateInformation (project);

    std::atomic<bool> stop { false };
    AudioThread audio { processor };
    std::atomic<int> stateRounds { 0 };

    std::thread audioThread ([&] { audio.run (stop); });
    std::thread hostThread ([&] { hostStateLoop (processor, project, stop, stateRounds); });

    // This thread started the framework: it is the message thread, where the page's events arrive.
    const char* effects[] { "gulp", "applaus", "glasbruch", "musik", "unbekannt" };
    int events = 0;

    for (const auto end = Clock::now() + stressDuration; Clock::now() < end; ++events)
    {
        pagebridge::musicEvent (processor,
                                json (events % 2 == 0 ? R"({"on": true, "vol": 0.6})" : R"({"on": false, "vol": 0})"));
        pagebridge::sfxEvent (processor,
                              json (R"({"key": ")" + juce::String (effects[events % 5]) + R"(", "vol": 0.95})"));
        pagebridge::stateEvent (processor,
                                json (R"({"json": )" + juce::JSON::toString (gameWithCredits (events)) + "}"));
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    audioThread.join();
    hostThread.join();

    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_GT (stateRounds.load(), 0);
    EXPECT_FALSE (audio.nonFinite.load());

    // Whatever interleaving happened, the state is one of the texts that were set, whole.
    const auto finalState = json (processor.getGameState());
    ASSERT_TRUE (finalState.isObject()) << processor.getGameState();
    EXPECT_EQ ((int) finalState["throwCount"], 3);
    const auto width = processor.editorWidth.load();
    EXPECT_TRUE (width == QuirloProcessor::defaultEditorWidth || width == 1500) << width;
}

TEST (ThreadStress, TwoProcessorsShareTheSoundBankAndKeepSeparateStates)
{
    QuirloProcessor first, second;
    prepare (first);
    prepare (second);

    juce::SharedResourcePointer<qr::SoundBank> bank;
    EXPECT_EQ (bank.getReferenceCount(), 3) << "each processor holds the one bank of the process";

    std::atomic<bool> stop { false };
    AudioThread firstAudio { first }, secondAudio { second };
    std::thread firstThread ([&] { firstAudio.run (stop); });
    std::thread secondThread ([&] { secondAudio.run (stop); });

    for (int round = 0; round < 200; ++round)
    {
        pagebridge::stateEvent (first, json (R"({"json": )" + juce::JSON::toString (gameWithCredits (round)) + "}"));
        pagebridge::sfxEvent (second, json (R"({"key": "applaus", "vol": 0.5})"));
        first.editorWidth = 1000 + round;
    }

    stop = true;
    firstThread.join();
    secondThread.join();

    EXPECT_EQ ((int) json (first.getGameState())["credits"], 199);
    EXPECT_TRUE (second.getGameState().isEmpty()) << second.getGameState();
    EXPECT_EQ (second.editorWidth.load(), QuirloProcessor::defaultEditorWidth);

    juce::MemoryBlock firstBlob, secondBlob;
    first.getStateInformation (firstBlob);
    second.getStateInformation (secondBlob);
    QuirloProcessor reloaded;
    reloaded.setStateInformation (secondBlob.getData(), (int) secondBlob.getSize());
    EXPECT_TRUE (reloaded.getGameState().isEmpty());
    EXPECT_NE (firstBlob, secondBlob);
}
