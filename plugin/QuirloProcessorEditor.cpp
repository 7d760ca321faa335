// The processor's editor, apart from the rest of the processor: builds that test the processor
// without a display (the thread and fuzz builds) leave the editor and its web view out.
#include "QuirloProcessor.h"

#include "editor/QuirloEditor.h"

juce::AudioProcessorEditor* QuirloProcessor::createEditor()
{
    // The framework takes ownership of the editor.
    return new QuirloEditor (*this);
}
