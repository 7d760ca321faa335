// Prints what the audio engine costs: block processing with the music and every effect voice
// busy, beside JUCE's own sampler doing the same; the conversion of the bank to each device rate
// with libsoxr beside JUCE's windowed sinc; prepareToPlay at a new rate and at a rate in use; the
// memory of eight instances; and decoding the bank, beside Debian's mpg123 decoding the same files.
//   quirlo_bench_audio path/to/resources
#include "plugin/PlaybackMaths.h"
#include "plugin/QuirloProcessor.h"
#include "plugin/SoundBank.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// This rate and the block size below turn a measured time into a real-time factor, so both engines
// are prepared and driven with exactly these two values.
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 4000;     // about 43 s of audio
// At 48 kHz, 300 blocks of 512 frames last 3.2 s, so a run of 4000 blocks triggers the effects 14
// times, at blocks 0, 300 and so on up to 3900. Both engines follow this period, which keeps their
// load comparable.
constexpr int retriggerEvery = 300; // blocks; shorter than the applause, so no voice goes idle
// Spread over three effect recordings, this makes 8 voices of each. The sampler run gives three
// voices to each MIDI channel, so 24 fill channels 1 to 8; from 46 voices on they would reach
// channel 16, which carries the music there.
constexpr int effectVoices = 24;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** The median of a few runs, to keep one disturbed run from deciding the figure. */
double medianSeconds (int runs, const std::function<void()>& work)
{
    // The runs must number at least one, since an empty list has no middle element. An odd number
    // gives the true median; an even one gives the upper of the two middle times.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        times.push_back (secondsSince (start));
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

// Relates the time to the length of the audio made: 4000 blocks of 512 are 2,048,000 frames, or
// 42.67 s. A run of 0.4267 s therefore prints a factor of 0.01, 1 % of one core and about 208 ns
// per output sample, where a sample means one stereo frame.
void printBlockFigures (const char* name, double seconds)
{
    const auto frames = (double) numBlocks * blockSize;
    const auto realTimeFactor = seconds / (frames / deviceRate);
    std::printf ("  %-40s %8.2f ns per output sample  real-time factor %.5f  (%.3f %% of one core)\n", name,
                 seconds * 1.0e9 / frames, realTimeFactor, realTimeFactor * 100.0);
}

// Building, preparing and waiting for the converted sounds all happen before the timed lambda, so
// only the triggers and processBlock count. One processor serves all three runs and carries its
// state from one into the next.
double timeQuirloEngine()
{
    QuirloProcessor processor;
    processor.setRateAndBufferSizeDetails (deviceRate, blockSize);
    processor.prepareToPlay (deviceRate, blockSize);
    // The pointer refers to the one bank shared in the process and keeps it alive until this
    // function returns.
    const juce::SharedResourcePointer<qr::SoundBank> bank;
    bank->conversions.soundsAt (deviceRate)->waitUntilComplete (60000); // every voice audible from the start

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    return medianSeconds (3,
                          [&]
                          {
                              processor.setMusic (true, 1.0f);
                              for (int block = 0; block < numBlocks; ++block)
                              {
                                  // The index 1 + v % 3 cycles through 1, 2 and 3, so each trigger
                                  // starts every effect eight times.
                                  if (block % retriggerEvery == 0)
                                      for (int v = 0; v < effectVoices; ++v)
                                          processor.playEffect (1 + v % 3, 0.8f);

                                  processor.processBlock (buffer, midi);
                              }
                          });
}

/** A reader over a decoded recording, for juce::SamplerSound. */
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                    juce::MemoryBlock& storage)
{
    {
        // The writer lives in a block of its own because its destruction completes the WAV header
        // and flushes the stream into storage. A reader opened before that would find an
        // unfinished file. At 32 bits JUCE writes floats, so the samples are not rounded to
        // integers.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (storage, false), sampleRate, 2, 32, {}, 0)); // owns the stream
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    // The input stream refers to storage without copying it, so the caller must keep storage alive
    // and unchanged as long as the reader is used.
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (storage, false), true));
}

// Gives JUCE's sampler the same load as the engine: the same recordings, block count, trigger
// period and number of voices. Loading the sounds stays outside the timing.
double timeJuceSampler (const qr::SoundBank& bank)
{
    // One note per recording; one voice more than the effect voices carries the music.
    juce::Synthesiser synth;
    for (int v = 0; v < effectVoices + 1; ++v)
        synth.addVoice (new juce::SamplerVoice()); // the synthesiser owns its voices and sounds

    std::array<juce::MemoryBlock, qr::SoundBank::numSlots> storage;
    for (int slot = 0; slot < qr::SoundBank::numSlots; ++slot)
    {
        // SamplerSound copies the samples while it is constructed, so the reader may go at the end
        // of each pass.
        auto reader = readerFor (bank.buffers[(size_t) slot], bank.sampleRates[(size_t) slot], storage[(size_t) slot]);
        juce::BigInteger note;
        // Each sound answers to a single note, which is also its root note. It thus plays at its
        // recorded pitch, and the voice only has to make up for the difference between the
        // recording's rate and the device's.
        note.setBit (60 + slot);
        synth.addSound (
            new juce::SamplerSound ("slot" + juce::String (slot), *reader, note, 60 + slot, 0.0, 0.05, 60.0));
    }

    // This has to come before rendering, as the voices work out their playback step from this rate
    // when a note starts.
    synth.setCurrentPlaybackSampleRate (deviceRate);
    juce::AudioBuffer<float> buffer (2, blockSize);

    return medianSeconds (3,
                          [&]
                          {
                              // Channel 0 means all channels, and false cuts the notes without a
                              // release. Each run so begins with every voice free instead of
                              // inheriting those of the run before.
                              synth.allNotesOff (0, false);
                              for (int block = 0; block < numBlocks; ++block)
                              {
                                  juce::MidiBuffer midi;
                                  // A note already sounding on the same channel is stopped by
                                  // the synthesiser, so every voice gets a pair of its own.
                                  if (block == 0)
                                      midi.addEvent (juce::MidiMessage::noteOn (16, 60, 1.0f), 0);
                                  // Voice 0 becomes channel 1, note 61; voice 5 becomes channel 2,
                                  // note 63; voice 23 becomes channel 8, note 63. No two voices
                                  // share a pair within one trigger.
                                  if (block % retriggerEvery == 0)
                                      for (int v = 0; v < effectVoices; ++v)
                                          midi.addEvent (juce::MidiMessage::noteOn (1 + v / 3, 61 + v % 3, 0.8f), 0);

                                  // The synthesiser adds its output to what the buffer holds, so
                                  // without clearing the blocks would pile up on each other.
                                  buffer.clear();
                                  synth.renderNextBlock (buffer, midi, 0, blockSize);
                              }
                          });
}

/** The conversion the processor did in prepareToPlay before: JUCE's 201-tap windowed sinc,
    each channel on its own, the filter's delay left in. */
void convertWithWindowedSinc (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                              juce::AudioBuffer<float>& destination)
{
    // The ratio is the number of source samples consumed per output sample: 44100 to 88200 Hz
    // gives 0.5.
    const auto speedRatio = sourceRate / targetRate;
    const auto length = qr::playback::convertedLength (source.getNumSamples(), sourceRate, targetRate);
    destination.setSize (2, length);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The interpolator remembers past input samples, so each channel needs a fresh one, or the
        // right would begin with the end of the left. The final 0 in the call turns wrapping off:
        // past the end of the source it reads silence.
        juce::Interpolators::WindowedSinc interpolator;
        interpolator.process (speedRatio, source.getReadPointer (channel), destination.getWritePointer (channel),
                              length, source.getNumSamples(), 0);
    }
}

void convertBankWithSoxr (const qr::SoundBank& bank, double rate)
{
    for (int slot = 0; slot < qr::SoundBank::numSlots; ++slot)
    {
        // The result is dropped after each slot, so the time includes allocating the destination,
        // as it does in the windowed sinc counterpart.
        juce::AudioBuffer<float> converted;
        qr::playback::convertToRate (bank.buffers[(size_t) slot], bank.sampleRates[(size_t) slot], rate, converted,
                                     slot == qr::musik ? qr::playback::Ends::loop : qr::playback::Ends::silence);
    }
}

void convertBankWithWindowedSinc (const qr::SoundBank& bank, double rate)
{
    for (int slot = 0; slot < qr::SoundBank::numSlots; ++slot)
    {
        juce::AudioBuffer<float> converted;
        convertWithWindowedSinc (bank.buffers[(size_t) slot], bank.sampleRates[(size_t) slot], rate, converted);
    }
}

/** CPU time of the whole process (every thread), in seconds: on a shared machine it shows what
    the work costs, where wall time also shows what the others' work cost it. */
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

void conversionFigures (const qr::SoundBank& bank)
{
    std::printf ("\nConverting the whole bank (%.1f s of music and three effects) to the device rate,"
                 " wall time (CPU time of all threads):\n",
                 bank.buffers[qr::musik].getNumSamples() / bank.sampleRates[qr::musik]);
    std::printf ("  %-10s %34s %34s\n", "rate", "libsoxr HQ (median of 3)", "JUCE WindowedSinc (one run)");

    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        auto cpuStart = processCpuSeconds();
        const auto soxr = medianSeconds (3, [&] { convertBankWithSoxr (bank, rate); });
        // The CPU clock runs across all three conversions, so this is their mean, whereas the wall
        // time is their median. The divisor must match the number of runs above. CPU time above
        // wall time means that several threads worked at once.
        const auto soxrCpu = (processCpuSeconds() - cpuStart) / 3.0;
        cpuStart = processCpuSeconds();
        const auto sinc = medianSeconds (1, [&] { convertBankWithWindowedSinc (bank, rate); });
        const auto sincCpu = processCpuSeconds() - cpuStart;
        std::printf ("  %6.0f Hz  %19.1f ms (%7.1f ms) %19.1f ms (%7.1f ms)\n", rate, soxr * 1000.0, soxrCpu * 1000.0,
                     sinc * 1000.0, sincCpu * 1000.0);
    }
}

double millisecondsToPrepare (QuirloProcessor& processor, double rate)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    // The clock starts after the rate has been set, so only prepareToPlay itself is measured.
    const auto start = Clock::now();
    processor.prepareToPlay (rate, blockSize);
    return secondsSince (start) * 1000.0;
}

void preparationFigures()
{
    std::printf ("\nprepareToPlay wall time (the conversion runs in the background):\n");

    for (double rate : { 44100.0, 88200.0, 96000.0 })
    {
        // Each rate gets eight new instances, built before any timing, so construction is not part
        // of the figures.
        std::vector<std::unique_ptr<QuirloProcessor>> instances;
        for (int i = 0; i < 8; ++i)
            instances.push_back (std::make_unique<QuirloProcessor>());

        const auto first = millisecondsToPrepare (*instances[0], rate);
        // Restarted once the first prepareToPlay has returned, so this counts only the further
        // wait until the background conversion is complete.
        const auto start = Clock::now();
        const juce::SharedResourcePointer<qr::SoundBank> bank;
        bank->conversions.soundsAt (rate)->waitUntilComplete (60000);
        const auto ready = secondsSince (start) * 1000.0;

        // Instances 1 to 6 are prepared untimed, so that the last one finds seven others already
        // at this rate.
        for (int i = 1; i < 7; ++i)
            millisecondsToPrepare (*instances[(size_t) i], rate);

        const auto eighth = millisecondsToPrepare (*instances[7], rate);
        const auto again = millisecondsToPrepare (*instances[0], rate);
        std::printf ("  at %6.0f Hz  first instance (new rate) %7.3f ms, its sounds ready %6.1f ms later;"
                     " eighth instance %7.3f ms; again at the same rate %7.3f ms\n",
                     rate, first, ready, eighth, again);
    }
}

/** The process's resident memory in MB, from /proc/self/statm. */
double residentMegabytes()
{
    // The first two fields of statm are the total and the resident size, both in pages: 25600
    // resident pages of 4096 bytes are 100 MB. If the file cannot be read, the result is 0.
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void memoryFigures (const qr::SoundBank& bank)
{
    constexpr int instances = 8;
    std::printf ("\nMemory of %d instances at %.0f Hz, beyond the decoded bank (resident set growth):\n", instances,
                 deviceRate);

    {
        // What the instances held before: each its own copy of the four recordings at the rate.
        const auto base = residentMegabytes();
        // The copies live only in this block and are freed before the second measurement takes its
        // own base.
        std::vector<qr::DeviceSounds::Buffers> copies ((size_t) instances);
        for (auto& copy : copies)
            for (int slot = 0; slot < qr::SoundBank::numSlots; ++slot)
                qr::playback::convertToRate (bank.buffers[(size_t) slot], bank.sampleRates[(size_t) slot], deviceRate,
                                             copy[(size_t) slot]);
        std::printf ("  before: a converted copy per instance  %7.1f MB\n", residentMegabytes() - base);
    }

    const juce::SharedResourcePointer<qr::SoundBank> shared; // decoded before the count starts
    const auto base = residentMegabytes();
    std::vector<std::unique_ptr<QuirloProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<QuirloProcessor>());
        processors.back()->setRateAndBufferSizeDetails (deviceRate, blockSize);
        processors.back()->prepareToPlay (deviceRate, blockSize);
    }

    const auto set = shared->conversions.soundsAt (deviceRate);
    // prepareToPlay returns while the conversion may still be running, so the resident set is read
    // only after this wait.
    set->waitUntilComplete (60000);
    std::printf ("  now: one shared set (the music at its own rate is the recording itself)  %7.1f MB"
                 " (%ld users of the set, itself included)\n",
                 residentMegabytes() - base, set.use_count());
}
void decodeFigures (const juce::File& resources)
{
    std::printf ("\nDecoding the four recordings (median of 3):\n");
    // Constructs a bank of its own in each run, where the shared pointer could hand back one that
    // is already decoded.
    const auto bankSeconds = medianSeconds (3, [] { const qr::SoundBank bank; });
    std::printf ("  qr::SoundBank (JUCE's MP3 reader)  %8.1f ms\n", bankSeconds * 1000.0);

    // This only picks an unused name; mpg123 creates the file, and each of the four decodes
    // overwrites the one before.
    const auto output = juce::File::createTempFile (".wav");
    juce::String command;
    for (auto name : { "musik", "gulp", "applaus", "glasbruch" })
        command << "mpg123 -q -w " << output.getFullPathName().quoted() << " "
                << resources.getChildFile (juce::String (name) + ".mp3").getFullPathName().quoted() << " && ";
    // Every decode was appended with a trailing "&&", and this gives the last one a command to
    // join to.
    command << "true";

    const auto mpg123Seconds = medianSeconds (3, [&] { std::system (command.toRawUTF8()); });
    output.deleteFile();
    std::printf ("  mpg123 -w, the same four files      %8.1f ms  (processes started and WAV files written)\n",
                 mpg123Seconds * 1000.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Must outlive every JUCE object below, since it sets up the message manager and takes it down
    // again.
    const juce::ScopedJuceInitialiser_GUI framework;
    // An absolute argument is taken as it stands, a relative one starts from the working
    // directory. Only the mpg123 comparison reads this folder.
    const auto resources = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "resources");

    std::printf ("processBlock at %.0f Hz in blocks of %d, music plus %d effect voices, %d blocks (median of 3):\n",
                 deviceRate, blockSize, effectVoices, numBlocks);

    const auto quirlo = timeQuirloEngine();
    printBlockFigures ("QuirloProcessor", quirlo);

    // A bank of its own, apart from the shared one, as source material for the sampler and the
    // conversions.
    const qr::SoundBank bank;
    const auto sampler = timeJuceSampler (bank);
    printBlockFigures ("juce::Synthesiser, 25 SamplerVoices", sampler);
    std::printf ("  QuirloProcessor is %.1f times as fast\n", sampler / quirlo);

    conversionFigures (bank);
    preparationFigures();
    memoryFigures (bank);
    decodeFigures (resources);
    return 0;
}
