// Asks the page provider for arbitrary paths, as the web view passes on whatever the page (or
// anything it loads) requests. Only the page and the 3D library are ever served, each only under
// its own names.
#include "FuzzEnvironment.h"

#include "editor/PageBridge.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::startFramework();

    // The server answers 404 to a path that is not UTF-8 before it makes a juce::String of it
    // (LoopbackResourceServer::answerResource), with the same check: in JUCE 7 a juce::String
    // made from malformed UTF-8 reads past its own end by itself, so such a path never reaches
    // the provider. The seed invalid-utf8-path keeps this skip exercised.
    if (!juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto path = fuzzing::textOf (data, size);
    const auto resource = pagebridge::pageResource (path);

    if (resource.has_value())
    {
        const auto name = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        const auto isPage = name == "/" || name == "/index.html";
        fuzzing::require (isPage || name == "/three.min.js");
        fuzzing::require (resource->mimeType == (isPage ? "text/html" : "text/javascript"));
        fuzzing::require (!resource->data.empty());
    }

    return 0;
}
