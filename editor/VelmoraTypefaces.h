#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The typefaces the editor's painting uses, carried inside the binary.

    The families the design names ("Avenir Next", "Snell Roundhand", "Courier New") are rarely
    installed on Linux, and the framework draws nothing at all for a family it cannot find there.
    So the editor sets its texts in embedded free families instead: Lato for the sans, Dancing
    Script for the script and Liberation Mono (Courier New's metrics) for the monospace. The editor
    then looks the same on every machine, whatever fonts it has.

    The fonts handed out carry their typeface themselves. Nothing here changes how the process
    resolves a family name: the framework's own windows, and any other plug-in sharing the host's
    process, keep the fonts they would have had. One instance serves every editor in the process
    and is deleted when the framework shuts down. Message thread.
*/
class VelmoraTypefaces final : private juce::DeletedAtShutdown
{
public:
    VelmoraTypefaces();
    ~VelmoraTypefaces() override;

    enum class Family
    {
        sans,
        script,
        mono
    };

    /** A font of the embedded typeface for the family and weight (the script has no bold). */
    juce::Font font (Family family, float height, bool bold) const;

    JUCE_DECLARE_SINGLETON (VelmoraTypefaces, false)

private:
    juce::Typeface::Ptr sans, sansBold, script, mono, monoBold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraTypefaces)
};
