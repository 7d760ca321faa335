// Checks that processBlock neither allocates nor locks. This executable replaces the global
// allocation functions and pthread_mutex_lock with counting versions; they count only on a thread
// that has armed them, so the message-thread writers and the framework run as usual.
#include <gtest/gtest.h>

#include "helpers/PlaybackProbe.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <thread>

namespace
{
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };

void noteAllocation() noexcept
{
    if (armed)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

using MutexFunction = int (*) (pthread_mutex_t*);

// Looked up on first use, since the framework and the runtime lock mutexes while static objects are
// still being built, before any initialiser of this file could run.
MutexFunction realLock = nullptr;
MutexFunction realTryLock = nullptr;

MutexFunction resolved (MutexFunction& cache, const char* name) noexcept
{
    if (cache == nullptr)
        cache = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
    return cache;
}

/** Counts what the calling thread allocates and locks while it lives. */
struct ArmedScope
{
    ArmedScope()
    {
        // The lookups happen here at the latest, so that they are never counted.
        resolved (realLock, "pthread_mutex_lock");
        resolved (realTryLock, "pthread_mutex_trylock");
        armed = true;
    }
    ~ArmedScope() { armed = false; }
};
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (armed)
            locks.fetch_add (1, std::memory_order_relaxed);
        return resolved (realLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        if (armed)
            locks.fetch_add (1, std::memory_order_relaxed);
        return resolved (realTryLock, "pthread_mutex_trylock") (mutex);
    }
}

// operator new goes through malloc above; the replacements make that independent of the library.
// They pair malloc with free on purpose, which GCC would otherwise flag as a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc (size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
#pragma GCC diagnostic pop

TEST (AudioThread, CountersSeeAllocationsAndLocksOfTheArmedThreadOnly)
{
    juce::CriticalSection section;
    allocations = 0;
    locks = 0;
    {
        const ArmedScope scope;
        auto number = std::make_unique<int> (1);
        auto* raw = std::malloc (16);
        std::free (raw);
        const juce::ScopedLock lock (section);
        EXPECT_EQ (*number, 1);
    }
    std::thread ([] { auto other = std::make_unique<int> (2); }).join();

    EXPECT_EQ (allocations.load(), 2);
    EXPECT_EQ (locks.load(), 1);
}

TEST (AudioThread, ProcessBlockNeitherAllocatesNorLocksWhileRequestsArrive)
{
    QuirloProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 4096);
    ASSERT_NE (QuirloPlaybackProbe::completeSounds (processor), nullptr);

    // Music on and every voice busy with the long applause before counting starts.
    processor.setMusic (true, 1.0f);
    for (int i = 0; i < QuirloProcessor::numVoices; ++i)
        processor.playEffect (2, 0.5f);

    juce::AudioBuffer<float> stereo (2, 4096), mono (1, 512);
    juce::MidiBuffer midi;
    stereo.setSize (2, 512, false, false, true);
    processor.processBlock (stereo, midi);

    std::atomic<bool> running { true };
    std::thread writer (
        [&]
        {
            for (int i = 0; running; ++i)
            {
                processor.playEffect (1 + i % 3, 0.8f);
                if (i % 50 == 0)
                    processor.setMusic (i % 100 == 0, 0.9f);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // Instances at other rates ask the bank for their sounds meanwhile, as in a host: it converts
    // them in the background while this audio thread runs.
    std::atomic<int> conversions { 0 };
    std::thread otherInstances (
        [&]
        {
            const juce::SharedResourcePointer<qr::SoundBank> bank;
            const double rates[] { 44100.0, 96000.0, 88200.0, 32000.0 };
            for (int i = 0; running; ++i)
                if (bank->conversions.soundsAt (rates[i % 4])->waitUntilComplete (60000))
                    ++conversions;
        });

    allocations = 0;
    locks = 0;
    const std::array<int, 7> blockSizes { 512, 512, 64, 2048, 4096, 1, 512 };

    // What is playing at the very end depends on how the writer thread was scheduled; that
    // something played while counting does not.
    auto loudest = 0.0f;

    // At least 3000 blocks, and on until two conversions have run beside them.
    for (int block = 0; block < 3000 || (conversions.load() < 2 && block < 2000000); ++block)
    {
        const auto size = blockSizes[(size_t) block % blockSizes.size()];
        stereo.setSize (2, size, false, false, true); // within the allocated space: no allocation

        {
            const ArmedScope scope;

            if (block % 5 == 4)
                processor.processBlock (mono, midi);
            else
                processor.processBlock (stereo, midi);
        }

        if (block % 5 != 4)
            loudest = std::max (loudest, stereo.getMagnitude (0, size));
    }

    running = false;
    writer.join();
    otherInstances.join();

    EXPECT_GE (conversions.load(), 2);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_GT (loudest, 0.0f) << "nothing was playing";
}
