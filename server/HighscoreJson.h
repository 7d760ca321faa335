#pragma once

#include "HighscoreStore.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

/** The JSON of the page's protocol, in the order of fields the page has always received. */
namespace highscore::json
{
using Json = nlohmann::ordered_json;

/** Compact JSON; texts that are not valid UTF-8 are replaced rather than refused. */
std::string dump (const Json& value);

Json entries (const std::vector<HighscoreStore::ListedEntry>& listed);

/** The answer to a list request: `ok`, `tier`, `entries`. */
std::string listAnswer (std::int64_t tier, const std::vector<HighscoreStore::ListedEntry>& listed);

/** The answer to a tiers request: `ok`, `tiers`. */
std::string tiersAnswer (const std::vector<std::int64_t>& tiers);
} // namespace highscore::json
