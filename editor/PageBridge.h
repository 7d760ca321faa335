#pragma once

#include "compat/WebBrowserComponent.h"

#include <optional>

class QuirloProcessor;

/** Both directions between the game page and the processor: the resources the web view serves to
    the page, and what the page's events do. The editor hands these to its web view; the listeners
    get the processor, never the editor. */
namespace pagebridge
{
/** The page provider: "/" and "/index.html" give the page, "/three.min.js" the 3D library,
    everything else nothing. A query and a fragment are ignored; the rest must match exactly. */
std::optional<juce::WebBrowserComponent::Resource> pageResource (const juce::String& path);

/** The sound slot of an effect key ("musik" 0, "gulp" 1, "applaus" 2, "glasbruch" 3), exactly
    and case-sensitively; -1 for every other key. */
int soundSlotForKey (const juce::String& key);

/** The listeners of the events "music", "sfx" and "state". Each first writes the event to the
    trace file (when tracing is on), then hands it to the processor. "vol" and "on" count only as
    numbers or booleans; anything else reads as 0 and off, as when they are missing. */
void musicEvent (QuirloProcessor& processor, const juce::var& payload);
void sfxEvent (QuirloProcessor& processor, const juce::var& payload);
void stateEvent (QuirloProcessor& processor, const juce::var& payload);
} // namespace pagebridge
