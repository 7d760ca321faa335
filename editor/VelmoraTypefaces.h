#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The typefaces the editor's painting names, carried inside the binary.

    The names the design asks for ("Avenir Next", "Snell Roundhand", "Courier New") are rarely
    installed on Linux, and the framework draws nothing at all for a family it cannot find there.
    So the process resolves those names, and the framework's default sans-serif name, to
    embedded free families instead: Lato for the sans, Dancing Script for the script and
    Liberation Mono (Courier New's metrics) for the monospace. The editor then looks the same on
    every machine, whatever fonts it has.

    JUCE 7 asks the process-wide default look-and-feel for every typeface it has not cached yet,
    so this object makes itself that default while it exists. It adds nothing else to the plain
    look-and-feel it derives from; the framework's own windows keep their usual look. One
    instance serves every editor in the process and is deleted when the framework shuts down.
*/
class VelmoraTypefaces final
    : public juce::LookAndFeel_V4
    , private juce::DeletedAtShutdown
{
public:
    /** Makes sure the names resolve to the embedded typefaces from now on. Message thread. */
    static void install();

    /** The embedded typeface that stands in for this font's family and style, or null when the
        family is none of the substituted ones. */
    juce::Typeface::Ptr findEmbeddedTypeface (const juce::Font& font) const;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    VelmoraTypefaces();
    ~VelmoraTypefaces() override;

    JUCE_DECLARE_SINGLETON (VelmoraTypefaces, false)

private:
    juce::Typeface::Ptr sans, sansBold, script, mono, monoBold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraTypefaces)
};
