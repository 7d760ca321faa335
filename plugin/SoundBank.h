#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "DeviceSoundCache.h"

#include <array>
#include <cstddef>

namespace qr
{
/** Sound slots: the index into the bank and into a processor's converted copies. */
enum SoundSlot
{
    musik = 0,
    gulp = 1,
    applaus = 2,
    glasbruch = 3
};

/** The embedded recordings decoded to float audio, once per process, shared by every processor
    through a juce::SharedResourcePointer and never changed after construction, so readers need
    no lock. A slot that does not decode stays empty (0 channels, 0 samples, rate 0) and plays
    as silence. The bank also keeps the recordings converted to each device rate in use
    (`conversions`), one set per rate for all processors. */
struct SoundBank
{
    static constexpr int numSlots = 4;

    /** Encoded bytes of one recording; not owned, must outlive the constructor call. */
    struct Source
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    using Sources = std::array<Source, numSlots>;

    /** Decodes the recordings embedded in the binary. */
    SoundBank();

    /** Decodes the given recordings, slot by slot. */
    explicit SoundBank (const Sources& sources);

    static Sources embeddedRecordings();

    std::array<juce::AudioBuffer<float>, numSlots> buffers;
    std::array<double, numSlots> sampleRates {};

    // Reads the recordings above, so it is built after them and stopped before them.
    DeviceSoundCache conversions { buffers, sampleRates };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundBank)
};
} // namespace qr
