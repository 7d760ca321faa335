// Feeds arbitrary bytes to setStateInformation, as a host does with an old, foreign or damaged
// project. Whatever was accepted must write a blob that reads back to itself: the state a host
// stores after loading such a project must survive the next save and load unchanged.
#include "FuzzEnvironment.h"

// Builds the shared processor before the first input, so that decoding the recordings does not
// count against an input's time limit.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const fuzzing::PooledNamesForgotten pooledNamesForgotten;
    auto& processor = fuzzing::processor();
    processor.setStateInformation (data, (int) size);

    // A blob the processor takes replaces its parameter tree, one it refuses leaves everything as
    // it was; and nine inputs in ten are refused. The state after the last round trip has been read
    // back already, so only a new tree needs one.
    static juce::ValueTree afterLastRoundTrip;

    if (processor.parameters.state == afterLastRoundTrip)
        return 0;

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    processor.setStateInformation (written.getData(), (int) written.getSize());

    juce::MemoryBlock rewritten;
    processor.getStateInformation (rewritten);
    fuzzing::require (written == rewritten);
    afterLastRoundTrip = processor.parameters.state;

    const auto width = processor.editorWidth.load();
    fuzzing::require (width >= QuirloProcessor::minimumEditorWidth && width <= QuirloProcessor::maximumEditorWidth);
    return 0;
}
