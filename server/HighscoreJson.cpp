#include "HighscoreJson.h"

namespace highscore::json
{
std::string dump (const Json& value)
{
    return value.dump (-1, ' ', false, Json::error_handler_t::replace);
}

Json entries (const std::vector<HighscoreStore::ListedEntry>& listed)
{
    auto list = Json::array();

    for (const auto& e : listed)
        list.push_back (Json { { "id", e.id },
                               { "rank", e.rank },
                               { "firstname", e.firstname },
                               { "lastname", e.lastname },
                               { "throws", e.throws } });

    return list;
}

std::string listAnswer (std::int64_t tier, const std::vector<HighscoreStore::ListedEntry>& listed)
{
    return dump (Json { { "ok", true }, { "tier", tier }, { "entries", entries (listed) } });
}

std::string tiersAnswer (const std::vector<std::int64_t>& tiers)
{
    return dump (Json { { "ok", true }, { "tiers", tiers } });
}
} // namespace highscore::json
