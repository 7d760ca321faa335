#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SoundBank.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The plug-in's processor: no input, one stereo output "Ausgang" carrying the game's music and
    effects, three level parameters, and a mirror of the page's game state for the host's project. */
class QuirloProcessor : public juce::AudioProcessor
{
public:
    //==============================================================================
    /** What the message thread asks the audio thread to do. */
    enum class RequestKind : std::int32_t
    {
        effect = 0,
        musicOn = 1,
        musicOff = 2
    };

    struct PlaybackRequest
    {
        RequestKind kind = RequestKind::effect;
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
    void renderMusic (float* left, float* right, int numSamples) noexcept;
    void renderEffects (float* left, float* right, int numSamples) noexcept;
    void applyOutputGain (float* left, float* right, int numSamples) noexcept;

    // Lets the engine tests look at the audio thread's state between blocks.
    friend struct QuirloPlaybackProbe;

    // Playback: the shared recordings, this instance's copies at the device rate, the request
    // queue from the message thread, and everything the audio thread owns.
    juce::SharedResourcePointer<qr::SoundBank> soundBank;
    std::array<juce::AudioBuffer<float>, qr::SoundBank::numSlots> deviceSounds;
    double preparedSampleRate = 0.0;
    juce::AbstractFifo requestFifo { requestCapacity };
    std::array<PlaybackRequest, requestCapacity> requestQueue;
    juce::CriticalSection requestWriteLock;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuirloProcessor)
};
