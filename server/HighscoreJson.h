#pragma once

#include "HighscoreStore.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

/** The JSON of the page's protocol, in the order of fields the page has always received. */
namespace highscore::json
{
using Json = nlohmann::ordered_json;

/** Compact JSON; texts that are not valid UTF-8 are replaced rather than refused. */
std::string dump (const Json& value);

Json entries (const std::vector<HighscoreStore::ListedEntry>& listed);

/** The `entries` array of a list as JSON text. */
std::string entriesArray (const std::vector<HighscoreStore::ListedEntry>& listed);

/** An `entries` array with one more entry at its end. */
std::string withEntry (std::string_view array, const HighscoreStore::ListedEntry& entry);

/** The answer to a list request: `ok`, `tier`, `entries` (the text of entriesArray()). */
std::string listAnswer (std::int64_t tier, std::string_view array);

/** The answer to a committed entry: `ok`, `tier`, `rank`, `id`, `entries` (the text of entriesArray()). */
std::string entryAnswer (std::int64_t tier, const HighscoreStore::Added& added, std::string_view array);

/** The answer to a tiers request: `ok`, `tiers`. */
std::string tiersAnswer (const std::vector<std::int64_t>& tiers);
} // namespace highscore::json
