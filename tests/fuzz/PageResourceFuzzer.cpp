// Asks the page provider for arbitrary paths, as the web view passes on whatever the page (or
// anything it loads) requests. Only the page and the 3D library are ever served, each only under
// its own names.
#include "FuzzEnvironment.h"

#include "editor/PageBridge.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::startFramework();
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
