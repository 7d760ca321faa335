// The processor as a host drives it: the audio thread runs processBlock without pause and applies
// the host's automation, the message thread runs the framework's message loop (the parameter
// state's timer) and delivers the page's events, and the host asks for and restores the state on
// a thread of its own, all at once. Built with ThreadSanitizer (tools/test.sh, build-tsan) a data
// race fails the run; in the plain build the test still catches crashes and corrupted state.
#include <gtest/gtest.h>

#include "editor/PageBridge.h"
#include "plugin/QuirloProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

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

/** Runs processBlock until told to stop, with a ramp of host automation on the music level applied
    before each block as the plug-in wrappers apply it; counts blocks and remembers any sample that
    was not finite. */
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
        auto& musik = *processor.parameters.getParameter ("musik");

        while (!stop.load())
        {
            const auto automated = (float) (blocks % 100) / 100.0f;
            musik.setValue (automated);
            musik.sendValueChangedMessageToListeners (automated);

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

/** What the page sends in one frame of play: music on or off, an effect (now and then an unknown
    key), and its game state. */
void deliverPageEvents (QuirloProcessor& processor, int frame)
{
    const char* effects[] { "gulp", "applaus", "glasbruch", "musik", "unbekannt" };
    pagebridge::musicEvent (processor,
                            json (frame % 2 == 0 ? R"({"on": true, "vol": 0.6})" : R"({"on": false, "vol": 0})"));
    pagebridge::sfxEvent (processor, json (R"({"key": ")" + juce::String (effects[frame % 5]) + R"(", "vol": 0.95})"));
    pagebridge::stateEvent (processor, json (R"({"json": )" + juce::JSON::toString (gameWithCredits (frame)) + "}"));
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

    const auto stressEnd = Clock::now() + stressDuration;
    std::atomic<bool> stop { false };
    AudioThread audio { processor };
    std::atomic<int> stateRounds { 0 };

    std::thread audioThread ([&] { audio.run (stop); });
    std::thread hostThread ([&] { hostStateLoop (processor, project, stop, stateRounds); });

    // The page's events reach the message thread as messages, as the web view delivers them. The
    // last message ends the message loop, so every event before it has been handled.
    std::atomic<int> events { 0 };
    std::thread pageThread (
        [&]
        {
            for (int sent = 0; Clock::now() < stressEnd; ++sent)
            {
                juce::MessageManager::callAsync (
                    [&processor, &events, sent]
                    {
                        deliverPageEvents (processor, sent);
                        ++events;
                    });
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }

            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    // This thread started the framework: it is the message thread, and its loop also runs the
    // parameter state's timer, which writes the automated values into the state the host saves.
    juce::MessageManager::getInstance()->runDispatchLoop();

    stop = true;
    pageThread.join();
    audioThread.join();
    hostThread.join();

    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_GT (stateRounds.load(), 0);
    EXPECT_GT (events.load(), 0);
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

TEST (ThreadStress, InstancesComeAndGoAtNewRatesWhileOthersPlay)
{
    // Prepared at a rate the music is not recorded at: its sounds are converted and published
    // while its audio thread already runs.
    QuirloProcessor playing;
    playing.setRateAndBufferSizeDetails (44100.0, 256);
    playing.prepareToPlay (44100.0, 256);

    std::atomic<bool> stop { false };
    AudioThread audio { playing };
    std::thread audioThread ([&] { audio.run (stop); });

    // Others are added at new rates, some to play on, some removed in the middle of converting.
    const double rates[] { 96000.0, 88200.0, 32000.0, 44100.0 };
    std::vector<std::unique_ptr<QuirloProcessor>> kept;

    for (int round = 0; round < 8; ++round)
    {
        auto other = std::make_unique<QuirloProcessor>();
        other->setRateAndBufferSizeDetails (rates[round % 4], 256);
        other->prepareToPlay (rates[round % 4], 256);
        pagebridge::sfxEvent (playing, json (R"({"key": "applaus", "vol": 0.5})"));
        pagebridge::musicEvent (playing, json (round % 3 == 2 ? R"({"on": false})" : R"({"on": true, "vol": 0.8})"));

        if (round % 2 == 0)
            kept.push_back (std::move (other));
    }

    kept.clear();

    // Let the audio thread play on until its own sounds are published.
    const juce::SharedResourcePointer<qr::SoundBank> bank;
    EXPECT_TRUE (bank->conversions.soundsAt (44100.0)->waitUntilComplete (60000));
    stop = true;
    audioThread.join();

    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_FALSE (audio.nonFinite.load());
}
