/*
 * Early packets wait in a map sorted by sequence number, and accept returns the unbroken run that
 * starts at nextSequence.
 */
#include "BridgePacketSequencer.h"

#if JUCE_MAJOR_VERSION < 8

namespace webbridge
{
std::vector<Packet> BridgePacketSequencer::accept (Packet packet)
{
    std::vector<Packet> due;

    if (packet.documentId != documentId)
    {
        // Must precede the reset below, because skipGap moves nextSequence itself.
        due = skipGap();
        documentId = packet.documentId;
        nextSequence = 1;
    }

    // Here due may still carry the old document's packets.
    if (packet.sequence < nextSequence || waiting.count (packet.sequence) > 0)
        return due;

    waiting.emplace (packet.sequence, std::move (packet));
    releaseDue (due);
    return due;
}

std::vector<Packet> BridgePacketSequencer::skipGap()
{
    std::vector<Packet> due;

    for (auto& [sequence, packet] : waiting)
    {
        // With 5 and 7 waiting this ends at 8, so a late 6 is dropped.
        nextSequence = sequence + 1;
        due.push_back (std::move (packet));
    }

    waiting.clear();
    return due;
}

void BridgePacketSequencer::releaseDue (std::vector<Packet>& due)
{
    // If 2 and 3 wait when 1 arrives, all three leave and nextSequence becomes 4.
    for (auto it = waiting.find (nextSequence); it != waiting.end(); it = waiting.find (nextSequence))
    {
        due.push_back (std::move (it->second));
        waiting.erase (it);
        ++nextSequence;
    }
}
} // namespace webbridge

#endif
