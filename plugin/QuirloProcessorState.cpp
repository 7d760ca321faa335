#include "QuirloProcessor.h"

#include "common/TextNesting.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The game state is a flat object and the blob two levels deep; anything near these limits is
// hostile. The blob's is the lower: the framework's tree tells every node below of each parent it
// gains or loses, so building and tearing down a tree costs its size times its depth.
constexpr int maximumJsonDepth = 64;
constexpr int maximumXmlDepth = 16;
// The processor writes a root and one element per parameter. The reader's stack grows with the
// elements it meets, whatever the nesting check makes of them: a few hundred keep it small.
constexpr int maximumXmlElements = 256;

// The members of the page's game state that the mirror keeps, in the order it writes them.
const juce::Identifier gameStateKeys[] = { "credits", "throwCount", "nextTier", "muted", "first", "last", "contest" };

const juce::Identifier gameProperty { "game" };
const juce::Identifier widthProperty { "width" };

juce::var parseJsonObject (const juce::String& json)
{
    // Counted with strlen: the string's own byte count walks the text as UTF-8, which is what
    // must not happen before the text is known to be well-formed.
    const auto utf8 = json.toRawUTF8();

    if (!qr::jsonSafeToParse (utf8, std::strlen (utf8), maximumJsonDepth))
        return {};

    auto parsed = juce::JSON::parse (json);
    return parsed.isObject() ? parsed : juce::var();
}

/** XML allows an attribute name once per element; the framework's reader keeps a repeat, and a
    ValueTree made from it then reads the first value while it writes the last, so the state in
    effect and the state saved next would differ. Depth is bounded by the checks before reading. */
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::vector<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));

    std::sort (names.begin(), names.end());

    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

/** The XML of a blob written by copyXmlToBinary: magic number, little-endian length, text.
    The framework's getXmlFromBinary hands the text to its reader unchecked, and that reader walks
    past the end of malformed UTF-8; so the blob is unpacked here and its text checked first. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + headerSize;
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (text - 4);
    const auto length = juce::jmin (sizeInBytes - headerSize, declaredLength);

    if (length <= 0 || !qr::xmlSafeToParse (text, (size_t) length, maximumXmlDepth, maximumXmlElements))
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));

    if (xml == nullptr || hasRepeatedAttribute (*xml))
        return nullptr;

    return xml;
}
/** The page writes its members as whole numbers, booleans, texts and null. Anything else is kept out:
    the framework's JSON reader does not read a fraction back to the same digits it wrote, so such
    a member would change with every save and load of the project. */
bool isGameValue (const juce::var& value)
{
    return value.isVoid() || value.isInt() || value.isInt64() || value.isBool() || value.isString();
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
        if (source->hasProperty (key) && isGameValue (source->getProperty (key)))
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

    // The live parameter state keeps its own type name, whatever case the blob used, so that the
    // next blob is written with the canonical root again.
    xml->setTagName (parameters.state.getType().toString());
    auto restored = juce::ValueTree::fromXml (*xml);

    setGameState (restored.getProperty (gameProperty).toString());
    editorWidth = juce::jlimit (minimumEditorWidth, maximumEditorWidth,
                                (int) restored.getProperty (widthProperty, defaultEditorWidth));

    restored.removeProperty (gameProperty, nullptr);
    restored.removeProperty (widthProperty, nullptr);
    parameters.replaceState (restored);
}
