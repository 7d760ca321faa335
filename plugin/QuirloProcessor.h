#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SoundBank.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The plug-in's processor: no input, one stereo output "Ausgang" carrying the game's music and
    effects, three level parameters, and a mirror of the page's game state for the host's project. */
class QuirloProcessor : public juce::AudioProcessor
{
public:
    //==============================================================================
    /** An effect the message thread asks the audio thread to start. The music's state does not
        queue: it travels beside the queue (see musicRequest), so that no full queue can lose it. */
    struct PlaybackRequest
    {
        std::int32_t sound = 0;
        float volume = 1.0f;
    };

    struct EffectVoice
    {
        std::int32_t sound = -1;
        double position = 0.0;
        float gain = 0.0f;
        bool active = false;
    };

    static constexpr int requestCapacity = 64;
    static constexpr int numVoices = 24;
    static constexpr int defaultEditorWidth = 960;
    static constexpr int minimumEditorWidth = 720;
    static constexpr int maximumEditorWidth = 2400;

    // How long an offline render waits for the recordings at a new rate before it plays on without
    // them; far longer than any conversion takes.
    static constexpr int offlineConversionWaitMs = 60000;

    //==============================================================================
    QuirloProcessor();
    ~QuirloProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Operations for the editor and its web bridge (message thread).
    void setMusic (bool on, float volume);
    void playEffect (int slot, float volume);

    void setGameState (const juce::String& json);
    juce::String getGameState() const;

    //==============================================================================
    // Parameter state: the editor attaches its knobs here.
    juce::AudioProcessorValueTreeState parameters;

private:
    void queueRequest (const PlaybackRequest& request);

    // The steps of processBlock, in the order it runs them (audio thread).
    void takeRequests() noexcept;
    void applyRequest (const PlaybackRequest& request) noexcept;
    const qr::DeviceSounds* soundsForThisBlock() const;
    void renderMusic (const juce::AudioBuffer<float>* music, float* left, float* right, int numSamples) noexcept;
    void renderEffects (const qr::DeviceSounds* sounds, float* left, float* right, int numSamples) noexcept;
    void applyOutputGain (float* left, float* right, int numSamples) noexcept;

    // Lets the engine tests look at the audio thread's state between blocks.
    friend struct QuirloPlaybackProbe;

    // Playback: the shared recordings and their shared set at the device rate, the request queue
    // and the music's state from the message thread, and everything the audio thread owns.
    // preparedSounds holds this processor's share of the set (changed only by prepareToPlay, so
    // an old set is freed there, never on the audio thread); deviceSounds is what the audio thread
    // reads, without a share and without a lock.
    juce::SharedResourcePointer<qr::SoundBank> soundBank;
    std::shared_ptr<const qr::DeviceSounds> preparedSounds;
    std::atomic<const qr::DeviceSounds*> deviceSounds { nullptr };
    double preparedSampleRate = 0.0;
    juce::AbstractFifo requestFifo { requestCapacity };
    std::array<PlaybackRequest, requestCapacity> requestQueue;
    juce::CriticalSection requestWriteLock;
    std::atomic<float> musicRequest { 0.0f }; // the latest music volume asked for, 0 when off
    std::array<EffectVoice, numVoices> voices;
    double musicPosition = 0.0;
    float musicTarget = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> musicFade, effectsLevel, musicLevel, outputGain;

    // The parameters as the audio thread reads them.
    std::atomic<float>* pegelValue = nullptr;
    std::atomic<float>* musikValue = nullptr;
    std::atomic<float>* geraeuscheValue = nullptr;

public:
    // The editor's last width; read when it opens, written on every resize.
    std::atomic<int> editorWidth { defaultEditorWidth };

private:
    // The page's game state, mirrored for the host's project.
    juce::CriticalSection gameStateLock;
    juce::String gameState;

public:
    /** What a closed editor leaves for the next one to take up: its game view, running hidden and
        paused, so that a reopened editor shows the game at once. It ends itself after a while,
        and with the processor at the latest (declared last, so that it goes first: its page's
        listeners call this processor). Message thread only. */
    struct EditorKeepsake
    {
        virtual ~EditorKeepsake() = default;
    };
    std::unique_ptr<EditorKeepsake> editorKeepsake;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuirloProcessor)
};
