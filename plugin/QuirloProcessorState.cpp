#include "QuirloProcessor.h"

#include "TextNesting.h"

namespace
{
// The game state is a flat object and the blob two levels deep; anything near these limits is hostile.
constexpr int maximumJsonDepth = 64;
constexpr int maximumXmlDepth = 64;

// The members of the page's game state that the mirror keeps, in the order it writes them.
const juce::Identifier gameStateKeys[] = { "credits", "throwCount", "nextTier", "muted", "first", "last", "contest" };

const juce::Identifier gameProperty { "game" };
const juce::Identifier widthProperty { "width" };

juce::var parseJsonObject (const juce::String& json)
{
    const auto utf8 = json.toRawUTF8();

    if (qr::jsonNestingExceeds (utf8, json.getNumBytesAsUTF8(), maximumJsonDepth))
        return {};

    auto parsed = juce::JSON::parse (json);
    return parsed.isObject() ? parsed : juce::var();
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    if (qr::xmlNestingExceeds (static_cast<const char*> (data) + 8, (size_t) sizeInBytes - 8, maximumXmlDepth))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace

//==============================================================================
void QuirloProcessor::setGameState (const juce::String& json)
{
    const auto parsed = parseJsonObject (json);
    const auto* source = parsed.getDynamicObject();

    if (source == nullptr)
        return;

    juce::DynamicObject::Ptr kept { new juce::DynamicObject() };

    for (const auto& key : gameStateKeys)
        if (source->hasProperty (key))
            kept->setProperty (key, source->getProperty (key));

    auto text = juce::JSON::toString (juce::var (kept.get()), true);

    const juce::ScopedLock lock (gameStateLock);
    gameState.swapWith (text);
}

juce::String QuirloProcessor::getGameState() const
{
    const juce::ScopedLock lock (gameStateLock);
    return gameState;
}

//==============================================================================
void QuirloProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (gameProperty, getGameState(), nullptr);
    state.setProperty (widthProperty, editorWidth.load(), nullptr);

    destData.reset();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuirloProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);

    setGameState (restored.getProperty (gameProperty).toString());
    editorWidth = juce::jlimit (minimumEditorWidth, maximumEditorWidth,
                                (int) restored.getProperty (widthProperty, defaultEditorWidth));

    // The live parameter state keeps its own type name, whatever case the blob used, so that the
    // next blob is written with the canonical root again.
    juce::ValueTree replacement { parameters.state.getType() };
    replacement.copyPropertiesAndChildrenFrom (restored, nullptr);
    replacement.removeProperty (gameProperty, nullptr);
    replacement.removeProperty (widthProperty, nullptr);
    parameters.replaceState (replacement);
}
