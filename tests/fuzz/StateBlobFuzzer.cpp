// Feeds arbitrary bytes to setStateInformation, as a host does with an old, foreign or damaged
// project. Whatever was accepted must write a blob that reads back to itself: the state a host
// stores after loading such a project must survive the next save and load unchanged.
#include "FuzzEnvironment.h"

namespace
{
/** The state the processor had before the first input, which every input starts from again: a
    saved crash then reproduces on its own, and an input leaves no blocks behind (libFuzzer runs an
    input a second time, looking for a leak, whenever it ends with more blocks than it began with).
    The game text is an empty object rather than the new processor's empty text, which the
    processor would refuse to take back. */
struct InitialState
{
    explicit InitialState (QuirloProcessor& processor)
    {
        processor.setGameState ("{}");
        parameters = processor.parameters.state;
        game = processor.getGameState();
        width = processor.editorWidth.load();
    }

    void restore (QuirloProcessor& processor) const
    {
        processor.parameters.replaceState (parameters);
        processor.setGameState (game);
        processor.editorWidth = width;
    }

    juce::ValueTree parameters;
    juce::String game;
    int width = 0;
};

const InitialState& initialState()
{
    static const InitialState state { fuzzing::processor() };
    return state;
}
} // namespace

// Builds the shared processor before the first input, so that decoding the recordings does not
// count against an input's time limit.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const fuzzing::PooledNamesForgotten pooledNamesForgotten;
    auto& processor = fuzzing::processor();
    const auto& initial = initialState();
    processor.setStateInformation (data, (int) size);

    // A blob the processor takes replaces its parameter tree, one it refuses leaves everything as
    // it was; and nine inputs in ten are refused.
    if (processor.parameters.state == initial.parameters)
        return 0;

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    processor.setStateInformation (written.getData(), (int) written.getSize());

    juce::MemoryBlock rewritten;
    processor.getStateInformation (rewritten);
    fuzzing::require (written == rewritten);

    const auto width = processor.editorWidth.load();
    fuzzing::require (width >= QuirloProcessor::minimumEditorWidth && width <= QuirloProcessor::maximumEditorWidth);

    initial.restore (processor);
    return 0;
}
