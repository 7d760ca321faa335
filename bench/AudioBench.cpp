// Prints what the audio engine costs: block processing with the music and every effect voice
// busy, beside JUCE's own sampler doing the same; the conversion of the bank to a device rate;
// and decoding the bank, beside Debian's mpg123 decoding the same files.
//   quirlo_bench_audio path/to/resources
#include "plugin/QuirloProcessor.h"
#include "plugin/SoundBank.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 4000;     // about 43 s of audio
constexpr int retriggerEvery = 300; // blocks; shorter than the applause, so no voice goes idle
constexpr int effectVoices = 24;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** The median of a few runs, to keep one disturbed run from deciding the figure. */
double medianSeconds (int runs, const std::function<void()>& work)
{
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

void printBlockFigures (const char* name, double seconds)
{
    const auto frames = (double) numBlocks * blockSize;
    const auto realTimeFactor = seconds / (frames / deviceRate);
    std::printf ("  %-40s %8.2f ns per output sample  real-time factor %.5f  (%.3f %% of one core)\n", name,
                 seconds * 1.0e9 / frames, realTimeFactor, realTimeFactor * 100.0);
}

double timeQuirloEngine()
{
    QuirloProcessor processor;
    processor.setRateAndBufferSizeDetails (deviceRate, blockSize);
    processor.prepareToPlay (deviceRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    return medianSeconds (3,
                          [&]
                          {
                              processor.setMusic (true, 1.0f);
                              for (int block = 0; block < numBlocks; ++block)
                              {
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
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (storage, false), sampleRate, 2, 32, {}, 0)); // owns the stream
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (storage, false), true));
}

double timeJuceSampler (const qr::SoundBank& bank)
{
    // One note per recording; one voice more than the effect voices carries the music.
    juce::Synthesiser synth;
    for (int v = 0; v < effectVoices + 1; ++v)
        synth.addVoice (new juce::SamplerVoice()); // the synthesiser owns its voices and sounds

    std::array<juce::MemoryBlock, qr::SoundBank::numSlots> storage;
    for (int slot = 0; slot < qr::SoundBank::numSlots; ++slot)
    {
        auto reader = readerFor (bank.buffers[(size_t) slot], bank.sampleRates[(size_t) slot], storage[(size_t) slot]);
        juce::BigInteger note;
        note.setBit (60 + slot);
        synth.addSound (
            new juce::SamplerSound ("slot" + juce::String (slot), *reader, note, 60 + slot, 0.0, 0.05, 60.0));
    }

    synth.setCurrentPlaybackSampleRate (deviceRate);
    juce::AudioBuffer<float> buffer (2, blockSize);

    return medianSeconds (3,
                          [&]
                          {
                              synth.allNotesOff (0, false);
                              for (int block = 0; block < numBlocks; ++block)
                              {
                                  juce::MidiBuffer midi;
                                  // A note already sounding on the same channel is stopped by
                                  // the synthesiser, so every voice gets a pair of its own.
                                  if (block == 0)
                                      midi.addEvent (juce::MidiMessage::noteOn (16, 60, 1.0f), 0);
                                  if (block % retriggerEvery == 0)
                                      for (int v = 0; v < effectVoices; ++v)
                                          midi.addEvent (juce::MidiMessage::noteOn (1 + v / 3, 61 + v % 3, 0.8f), 0);

                                  buffer.clear();
                                  synth.renderNextBlock (buffer, midi, 0, blockSize);
                              }
                          });
}

void conversionFigures()
{
    std::printf ("\nprepareToPlay, converting the whole bank to the device rate (median of 3):\n");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto seconds = medianSeconds (3,
                                            [rate]
                                            {
                                                QuirloProcessor processor;
                                                processor.prepareToPlay (rate, blockSize);
                                            });
        std::printf ("  at %6.0f Hz  %8.1f ms\n", rate, seconds * 1000.0);
    }

    QuirloProcessor processor;
    processor.prepareToPlay (deviceRate, blockSize);
    const auto again = medianSeconds (5, [&] { processor.prepareToPlay (deviceRate, 256); });
    std::printf ("  again at the same rate  %8.3f ms\n", again * 1000.0);
}

void decodeFigures (const juce::File& resources)
{
    std::printf ("\nDecoding the four recordings (median of 3):\n");
    const auto bankSeconds = medianSeconds (3, [] { const qr::SoundBank bank; });
    std::printf ("  qr::SoundBank (JUCE's MP3 reader)  %8.1f ms\n", bankSeconds * 1000.0);

    const auto output = juce::File::createTempFile (".wav");
    juce::String command;
    for (auto name : { "musik", "gulp", "applaus", "glasbruch" })
        command << "mpg123 -q -w " << output.getFullPathName().quoted() << " "
                << resources.getChildFile (juce::String (name) + ".mp3").getFullPathName().quoted() << " && ";
    command << "true";

    const auto mpg123Seconds = medianSeconds (3, [&] { std::system (command.toRawUTF8()); });
    output.deleteFile();
    std::printf ("  mpg123 -w, the same four files      %8.1f ms  (processes started and WAV files written)\n",
                 mpg123Seconds * 1000.0);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto resources = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "resources");

    std::printf ("processBlock at %.0f Hz in blocks of %d, music plus %d effect voices, %d blocks (median of 3):\n",
                 deviceRate, blockSize, effectVoices, numBlocks);

    const auto quirlo = timeQuirloEngine();
    printBlockFigures ("QuirloProcessor", quirlo);

    const qr::SoundBank bank;
    const auto sampler = timeJuceSampler (bank);
    printBlockFigures ("juce::Synthesiser, 25 SamplerVoices", sampler);
    std::printf ("  QuirloProcessor is %.1f times as fast\n", sampler / quirlo);

    conversionFigures();
    decodeFigures (resources);
    return 0;
}
