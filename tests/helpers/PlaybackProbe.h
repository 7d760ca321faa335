#pragma once

#include "plugin/QuirloProcessor.h"

#include <memory>
#include <vector>

/** Looks into a processor's audio-thread state between blocks, and installs fixture recordings in
    place of the converted ones, so that engine tests can check exact gains and positions. */
struct QuirloPlaybackProbe
{
    static auto& voices (QuirloProcessor& p) { return p.voices; }
    static double& musicPosition (QuirloProcessor& p) { return p.musicPosition; }
    static float musicTarget (const QuirloProcessor& p) { return p.musicTarget; }
    static float requestedMusic (const QuirloProcessor& p) { return p.musicRequest.load(); }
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

    /** The set the audio thread plays from; nullptr before the first preparation. */
    static const qr::DeviceSounds* sounds (const QuirloProcessor& p) { return p.deviceSounds.load(); }

    /** The processor's share of its set, to see when the set is freed. */
    static std::weak_ptr<const qr::DeviceSounds> share (const QuirloProcessor& p) { return p.preparedSounds; }

    /** The set once every sound in it is converted (or nullptr after a minute without). */
    static const qr::DeviceSounds* completeSounds (const QuirloProcessor& p)
    {
        const auto* set = sounds (p);
        return set != nullptr && set->waitUntilComplete (60000) ? set : nullptr;
    }

    /** Gives the processor the given recordings as if it had converted them for this rate, so
        that a later prepareToPlay at the same rate keeps them. */
    static void useSounds (QuirloProcessor& p, double sampleRate, qr::DeviceSounds::Buffers sounds)
    {
        p.preparedSounds = std::make_shared<qr::DeviceSounds> (sampleRate, std::move (sounds));
        p.deviceSounds.store (p.preparedSounds.get());
        p.preparedSampleRate = sampleRate;
        p.setRateAndBufferSizeDetails (sampleRate, 512);
        p.prepareToPlay (sampleRate, 512);
    }
};
