/*
 * Turns highscore entries and answers into compact JSON text. Arrays are built as JSON values and
 * serialised through dump(), while the list and entry answers splice that finished text between
 * literal pieces. This works only because the array text starts with '[' and ends with ']' without
 * surrounding whitespace.
 */
#include "HighscoreJson.h"

namespace highscore::json
{
std::string dump (const Json& value)
{
    return value.dump (-1, ' ', false, Json::error_handler_t::replace);
}

Json entries (const std::vector<HighscoreStore::ListedEntry>& listed)
{
    // Starts as an array, not null, so an empty list gives "[]", the form withEntry() can extend.
    auto list = Json::array();

    for (const auto& e : listed)
        list.push_back (Json { { "id", e.id },
                               { "rank", e.rank },
                               { "firstname", e.firstname },
                               { "lastname", e.lastname },
                               { "throws", e.throws } });

    return list;
}

std::string entriesArray (const std::vector<HighscoreStore::ListedEntry>& listed)
{
    return dump (entries (listed));
}

std::string withEntry (std::string_view array, const HighscoreStore::ListedEntry& entry)
{
    // Drops the closing bracket; `array` must therefore be a complete array text, never empty.
    auto appended = std::string (array.substr (0, array.size() - 1));

    // "[]" leaves only "[", which needs no comma; "[{…}]" leaves "[{…}", which does.
    if (appended.size() > 1)
        appended += ',';

    // Serialised as a one-element array; skipping its '[' leaves the object plus the ']' that
    // closes the result.
    const auto item = dump (entries ({ entry }));
    appended.append (item, 1, item.size() - 1);
    return appended;
}

// The answers are assembled around the array's text, in dump()'s compact form, so that a list is
// serialised once when it changes and not again for every entry answered with it.
std::string listAnswer (std::int64_t tier, std::string_view array)
{
    return R"({"ok":true,"tier":)" + std::to_string (tier) + R"(,"entries":)" + std::string (array) + '}';
}

std::string entryAnswer (std::int64_t tier, const HighscoreStore::Added& added, std::string_view array)
{
    return R"({"ok":true,"tier":)" + std::to_string (tier) + R"(,"rank":)" + std::to_string (added.rank) + R"(,"id":)" +
           std::to_string (added.id) + R"(,"entries":)" + std::string (array) + '}';
}

std::string tiersAnswer (const std::vector<std::int64_t>& tiers)
{
    return dump (Json { { "ok", true }, { "tiers", tiers } });
}
} // namespace highscore::json
