#include "QuirloProcessor.h"

#include "ParameterTexts.h"
#include "PlaybackMaths.h"

namespace
{
constexpr double levelRampSeconds = 0.05;
constexpr double musicFadeSeconds = 0.4;
constexpr int maxPerSampleEffectGains = 2048;
} // namespace

//==============================================================================
void QuirloProcessor::setMusic (bool on, float volume)
{
    // Only the latest state counts, so it is stored, not queued: a queue full of effects cannot
    // keep the music from stopping when the editor closes.
    musicRequest.store (on ? juce::jlimit (0.0f, 1.0f, volume) : 0.0f, std::memory_order_release);
}

void QuirloProcessor::playEffect (int slot, float volume)
{
    if (slot < qr::gulp || slot > qr::glasbruch)
        return;

    queueRequest ({ slot, juce::jlimit (0.0f, 1.0f, volume) });
}

void QuirloProcessor::queueRequest (const PlaybackRequest& request)
{
    // Several message-side writers may call at once; the audio thread, the only reader, never
    // takes this lock, so a writer can never hold it up. A full queue drops the request.
    const juce::ScopedLock writerLock (requestWriteLock);
    const auto scope = requestFifo.write (1);

    if (scope.blockSize1 > 0)
        requestQueue[(size_t) scope.startIndex1] = request;
    else if (scope.blockSize2 > 0)
        requestQueue[(size_t) scope.startIndex2] = request;
}

//==============================================================================
void QuirloProcessor::prepareToPlay (double sampleRate, int)
{
    // A new device rate takes the bank's set for that rate, shared with every processor at the
    // same rate and converted in the background if it is new, so this returns at once; until a
    // sound is there it plays as silence. Any other preparation (a new block size, say) only ends
    // the ramps in progress.
    if (!juce::approximatelyEqual (sampleRate, preparedSampleRate))
    {
        musicPosition = 0.0;

        for (auto& voice : voices)
            voice.active = false;

        auto sounds = soundBank->conversions.soundsAt (sampleRate);
        deviceSounds.store (sounds.get(), std::memory_order_release);
        std::swap (preparedSounds, sounds); // the previous set, if this was its last user, goes here
        preparedSampleRate = sampleRate;
    }

    const auto jumpTo = [sampleRate] (auto& smoother, double rampSeconds, float value)
    {
        smoother.reset (sampleRate, rampSeconds);
        smoother.setCurrentAndTargetValue (value);
    };

    jumpTo (effectsLevel, levelRampSeconds, geraeuscheValue->load());
    jumpTo (musicLevel, levelRampSeconds, musikValue->load());
    jumpTo (outputGain, levelRampSeconds, qr::gainForPegel (pegelValue->load()));
    jumpTo (musicFade, musicFadeSeconds, musicTarget);
}

void QuirloProcessor::releaseResources()
{
    // The converted recordings and the voices stay, so that resuming at the same rate is cheap.
}

//==============================================================================
void QuirloProcessor::takeRequests() noexcept
{
    const auto scope = requestFifo.read (requestFifo.getNumReady());
    scope.forEach ([this] (int index) { applyRequest (requestQueue[(size_t) index]); });
}

void QuirloProcessor::applyRequest (const PlaybackRequest& request) noexcept
{
    voices[qr::playback::chooseVoice (voices)] = { request.sound, 0.0, request.volume, true };
}

const qr::DeviceSounds* QuirloProcessor::soundsForThisBlock() const
{
    const auto* sounds = deviceSounds.load (std::memory_order_acquire);

    // A bounce must not miss a sound, and offline there is no deadline to keep; a live device
    // never waits and plays what is there.
    if (sounds != nullptr && isNonRealtime() && !sounds->isComplete())
        sounds->waitUntilComplete (offlineConversionWaitMs);

    return sounds;
}

void QuirloProcessor::renderMusic (const juce::AudioBuffer<float>* music, float* left, float* right,
                                   int numSamples) noexcept
{
    const auto length = music != nullptr ? music->getNumSamples() : 0;

    if (length <= 0 || !(musicFade.isSmoothing() || musicFade.getTargetValue() > 0.0f))
    {
        // Off, faded out, or not converted yet: the position stays, so the music resumes (or
        // starts) where it should.
        musicFade.skip (numSamples);
        musicLevel.skip (numSamples);
        return;
    }

    const auto* musicLeft = music->getReadPointer (0);
    const auto* musicRight = music->getReadPointer (1);
    auto position = (int) musicPosition;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = musicFade.getNextValue() * musicLevel.getNextValue();
        const auto l = musicLeft[position] * gain;
        const auto r = musicRight[position] * gain;

        if (right != nullptr)
        {
            left[i] += l;
            right[i] += r;
        }
        else
        {
            left[i] += (l + r) * 0.5f;
        }

        if (++position >= length)
            position = 0;
    }

    musicPosition = position;
}

void QuirloProcessor::renderEffects (const qr::DeviceSounds* sounds, float* left, float* right, int numSamples) noexcept
{
    // Long blocks hold the effects level for the block, so that the gains fit a fixed array.
    std::array<float, maxPerSampleEffectGains> levels;
    const auto perSample = numSamples <= maxPerSampleEffectGains;

    if (perSample)
    {
        for (int i = 0; i < numSamples; ++i)
            levels[(size_t) i] = effectsLevel.getNextValue();
    }

    const auto blockLevel = perSample ? 0.0f : effectsLevel.skip (numSamples);

    for (auto& voice : voices)
    {
        if (!voice.active)
            continue;

        // A sound not converted yet is silent, and its voice ends as on an empty slot.
        const auto* sound = sounds != nullptr ? sounds->sound (voice.sound) : nullptr;
        const auto length = sound != nullptr ? sound->getNumSamples() : 0;
        const auto start = (int) voice.position;
        const auto count = juce::jmin (numSamples, length - start);

        if (count > 0)
        {
            const auto* soundLeft = sound->getReadPointer (0, start);
            const auto* soundRight = sound->getReadPointer (1, start);

            for (int i = 0; i < count; ++i)
            {
                const auto gain = voice.gain * (perSample ? levels[(size_t) i] : blockLevel);

                if (right != nullptr)
                {
                    left[i] += soundLeft[i] * gain;
                    right[i] += soundRight[i] * gain;
                }
                else
                {
                    left[i] += (soundLeft[i] * gain + soundRight[i] * gain) * 0.5f;
                }
            }
        }

        voice.position = start + juce::jmax (count, 0);

        if (voice.position >= length)
            voice.active = false;
    }
}

void QuirloProcessor::applyOutputGain (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = outputGain.getNextValue();
        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;
    }
}

void QuirloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Audio thread. Invariants: no allocation, no locks, no exceptions, no logging; the one wait is
    // an offline render's for the sounds at a new rate. Effects arrive through the lock-free
    // queue, the music's state, the sounds and the parameters through atomics, once per block.
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();
    buffer.clear();

    takeRequests();
    musicTarget = musicRequest.load (std::memory_order_acquire);

    musicFade.setTargetValue (musicTarget);
    effectsLevel.setTargetValue (geraeuscheValue->load());
    musicLevel.setTargetValue (musikValue->load());
    outputGain.setTargetValue (qr::gainForPegel (pegelValue->load()));

    if (buffer.getNumChannels() == 0)
        return;

    const auto numSamples = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto* sounds = soundsForThisBlock();
    renderMusic (sounds != nullptr ? sounds->sound (qr::musik) : nullptr, left, right, numSamples);
    renderEffects (sounds, left, right, numSamples);
    applyOutputGain (left, right, numSamples);
}
