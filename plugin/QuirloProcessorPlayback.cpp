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
    queueRequest ({ on ? RequestKind::musicOn : RequestKind::musicOff, 0, juce::jlimit (0.0f, 1.0f, volume) });
}

void QuirloProcessor::playEffect (int slot, float volume)
{
    if (slot < qr::gulp || slot > qr::glasbruch)
        return;

    queueRequest ({ RequestKind::effect, slot, juce::jlimit (0.0f, 1.0f, volume) });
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
    // Converting the whole bank is expensive, so it happens only when the device rate changes;
    // any other preparation (a new block size, say) only ends the ramps in progress.
    if (!juce::approximatelyEqual (sampleRate, preparedSampleRate))
    {
        musicPosition = 0.0;

        for (auto& voice : voices)
            voice.active = false;

        for (size_t slot = 0; slot < deviceSounds.size(); ++slot)
            qr::playback::convertToRate (soundBank->buffers[slot], soundBank->sampleRates[slot], sampleRate,
                                         deviceSounds[slot]);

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
    switch (request.kind)
    {
        case RequestKind::musicOff:
            musicTarget = 0.0f;
            break;

        case RequestKind::musicOn:
            musicTarget = request.volume;
            break;

        case RequestKind::effect:
        default:
            voices[qr::playback::chooseVoice (voices)] = { request.sound, 0.0, request.volume, true };
            break;
    }
}

void QuirloProcessor::renderMusic (float* left, float* right, int numSamples) noexcept
{
    const auto& music = deviceSounds[qr::musik];
    const auto length = music.getNumSamples();

    if (length <= 0 || !(musicFade.isSmoothing() || musicFade.getTargetValue() > 0.0f))
    {
        // Off or faded out: the position stays, so the music resumes where it paused.
        musicFade.skip (numSamples);
        musicLevel.skip (numSamples);
        return;
    }

    const auto* musicLeft = music.getReadPointer (0);
    const auto* musicRight = music.getReadPointer (1);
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

void QuirloProcessor::renderEffects (float* left, float* right, int numSamples) noexcept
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

        const auto& sound = deviceSounds[(size_t) voice.sound];
        const auto length = sound.getNumSamples();
        const auto start = (int) voice.position;
        const auto count = juce::jmin (numSamples, length - start);

        if (count > 0)
        {
            const auto* soundLeft = sound.getReadPointer (0, start);
            const auto* soundRight = sound.getReadPointer (1, start);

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
    // Audio thread. Invariants: no allocation, no locks, no exceptions, no logging. Requests
    // arrive through the lock-free queue, parameters through their atomics, once per block.
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();
    buffer.clear();

    takeRequests();

    musicFade.setTargetValue (musicTarget);
    effectsLevel.setTargetValue (geraeuscheValue->load());
    musicLevel.setTargetValue (musikValue->load());
    outputGain.setTargetValue (qr::gainForPegel (pegelValue->load()));

    if (buffer.getNumChannels() == 0)
        return;

    const auto numSamples = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    renderMusic (left, right, numSamples);
    renderEffects (left, right, numSamples);
    applyOutputGain (left, right, numSamples);
}
