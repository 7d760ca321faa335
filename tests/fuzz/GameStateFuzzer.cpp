// Feeds arbitrary text to setGameState, as the page's "state" event can. The mirror keeps either
// its previous text or a JSON object of the game's own members, and what it keeps reads back to
// itself.
#include "FuzzEnvironment.h"

namespace
{
bool onlyGameMembers (const juce::var& parsed)
{
    static const juce::StringArray members { "credits", "throwCount", "nextTier", "muted", "first", "last", "contest" };
    auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return false;

    for (const auto& property : object->getProperties())
        if (!members.contains (property.name.toString()))
            return false;

    return true;
}
} // namespace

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
    const auto before = processor.getGameState();

    processor.setGameState (fuzzing::textOf (data, size));
    const auto after = processor.getGameState();

    if (after != before)
    {
        fuzzing::require (onlyGameMembers (juce::JSON::parse (after)));
        processor.setGameState (after);
        fuzzing::require (processor.getGameState() == after);
    }

    return 0;
}
