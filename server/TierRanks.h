#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

/**
    The place of every entry in its tier's list, kept in memory: an order-statistic tree per tier
    answers "how many stand before this one" in logarithmic time, however far down the entry stands.
    Not thread-safe; the store's writer owns it.
*/
class TierRanks
{
public:
    /** Adds an entry and tells its place (1 = best). */
    std::int64_t add (std::int64_t tier, std::int64_t throws, std::int64_t id);

    void remove (std::int64_t tier, std::int64_t throws, std::int64_t id);

    void clear();

private:
    // Ranked by throws, ties by the earlier (smaller) id.
    using Key = std::pair<std::int64_t, std::int64_t>;
    using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

    std::map<std::int64_t, Tree> tiers;
};
