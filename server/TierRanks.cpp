/*
 * Derives a place as one more than the count of smaller keys in the tier's tree; adding the same
 * entry twice changes nothing.
 */
#include "TierRanks.h"

std::int64_t TierRanks::add (std::int64_t tier, std::int64_t throws, std::int64_t id)
{
    auto& tree = tiers[tier];
    const Key key { throws, id };
    tree.insert (key);
    return static_cast<std::int64_t> (tree.order_of_key (key)) + 1;
}

void TierRanks::remove (std::int64_t tier, std::int64_t throws, std::int64_t id)
{
    if (const auto found = tiers.find (tier); found != tiers.end())
        found->second.erase (Key { throws, id });
}

void TierRanks::clear()
{
    tiers.clear();
}
