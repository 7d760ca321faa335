#pragma once

#include "WebBridgeProtocol.h"

#if JUCE_MAJOR_VERSION < 8

#include <map>
#include <vector>

namespace webbridge
{
/** Puts the page's packets back into the order in which the page sent them and drops repeats.
    A packet that arrives ahead of a missing one waits until the gap closes, or until its owner
    gives up on the gap (skipGap) so that one lost packet cannot hold back everything after it.
    A packet from a new document (the page was reloaded) starts a new sequence; what was still
    waiting from the old document is released first, in order. */
class BridgePacketSequencer
{
public:
    /** The packets that are now due, in order (possibly none). */
    std::vector<Packet> accept (Packet packet);

    /** Releases everything that waits, in order, and continues after the last of it. */
    std::vector<Packet> skipGap();

    bool hasWaitingPackets() const noexcept { return !waiting.empty(); }

private:
    void releaseDue (std::vector<Packet>& due);

    juce::String documentId;
    juce::int64 nextSequence = 1;
    std::map<juce::int64, Packet> waiting;
};
} // namespace webbridge

#endif
