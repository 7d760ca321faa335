#pragma once

#include "plugin/QuirloProcessor.h"

#include <vector>

/** Looks into a processor's audio-thread state between blocks, and installs fixture recordings in
    place of the converted ones, so that engine tests can check exact gains and positions. */
struct QuirloPlaybackProbe
{
    static auto& voices (QuirloProcessor& p) { return p.voices; }
    static auto& deviceSounds (QuirloProcessor& p) { return p.deviceSounds; }
    static double& musicPosition (QuirloProcessor& p) { return p.musicPosition; }
    static float musicTarget (const QuirloProcessor& p) { return p.musicTarget; }
    static int requestsWaiting (const QuirloProcessor& p) { return p.requestFifo.getNumReady(); }
    /** Takes every waiting request off the queue, oldest first, as the audio thread would. */
    static std::vector<QuirloProcessor::PlaybackRequest> takeRequests (QuirloProcessor& p)
    {
        std::vector<QuirloProcessor::PlaybackRequest> taken;
        p.requestFifo.read (p.requestFifo.getNumReady())
            .forEach ([&] (int index) { taken.push_back (p.requestQueue[(size_t) index]); });
        return taken;
    }

    static qr::SoundBank& bank (QuirloProcessor& p) { return *p.soundBank; }

    /** Gives the processor the given recordings as if it had converted them for this rate, so
        that a later prepareToPlay at the same rate keeps them. */
    static void useSounds (QuirloProcessor& p, double sampleRate,
                           std::array<juce::AudioBuffer<float>, qr::SoundBank::numSlots> sounds)
    {
        p.deviceSounds = std::move (sounds);
        p.preparedSampleRate = sampleRate;
        p.setRateAndBufferSizeDetails (sampleRate, 512);
        p.prepareToPlay (sampleRate, 512);
    }
};
