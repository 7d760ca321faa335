// The processor without its editor, for the builds that test it without a display (the thread
// stress test and the fuzz targets): they never open an editor, and leaving the editor out
// leaves the web view and the page's fonts out of their build.
#include "plugin/QuirloProcessor.h"

juce::AudioProcessorEditor* QuirloProcessor::createEditor()
{
    return nullptr;
}
