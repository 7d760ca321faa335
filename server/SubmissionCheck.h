#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace highscore
{
/** Credits between two tiers; the first tier is this many credits. */
inline constexpr std::int64_t tierStep = 200;
/** Credits one hit earns. */
inline constexpr std::int64_t creditsPerHit = 20;
/**
    The highest tier a real game reaches: 1,000 hits. Every hit is followed by at least 3.1 s of
    celebration, so that is 52 minutes of nothing but hits, some hours of a good player's game.
    Higher tiers are refused, so that no client can fill the page's tier buttons with absurd ones.
*/
inline constexpr std::int64_t maxTier = 1000 * creditsPerHit;

inline constexpr std::size_t nameMaxChars = 60;
inline constexpr std::size_t addressMaxChars = 255;

/** An entry as the page submits it, checked and with its texts trimmed. */
struct Submission
{
    std::string firstname;
    std::string lastname;
    std::string address;
    bool contest = false;
    std::int64_t throws = 0;
    std::int64_t credits = 0;
    std::int64_t tier = 0;
};

namespace text
{
    // Shown to the player by the page's entry form, so they are German.
    inline constexpr const char* nameMissing = "Bitte Vor- und Nachnamen eintragen.";
    inline constexpr const char* nameTooLong = "Vor- und Nachname dürfen höchstens 60 Zeichen lang sein.";
    inline constexpr const char* nameInvalid = "Der Name enthält unzulässige Zeichen.";
    inline constexpr const char* addressTooLong = "Die Adresse darf höchstens 255 Zeichen lang sein.";
    inline constexpr const char* addressInvalid = "Die Adresse ist ungültig.";
    inline constexpr const char* contestInvalid = "Die Angabe zum Gewinnspiel ist ungültig.";
    inline constexpr const char* throwsInvalid = "Die Anzahl der Würfe ist ungültig.";
    inline constexpr const char* throwsImpossible = "So wenige Würfe sind für diese Stufe nicht möglich.";
    inline constexpr const char* tierInvalid = "Diese Stufe gibt es nicht.";
    inline constexpr const char* creditsTooFew = "Die Credits reichen für diese Stufe nicht.";
} // namespace text

/** Removes white space from both ends, with the same set of characters as the page's trim(). */
std::string_view trimWhiteSpace (std::string_view utf8);

/** Number of characters (code points) of a valid UTF-8 text. */
std::size_t countChars (std::string_view utf8);

/** True when the text holds a control character (C0, DEL or C1). */
bool hasControlChars (std::string_view utf8);

/**
    True when the text shows nothing: it holds only characters that are invisible by themselves
    (white space, format and bidi controls, joiners, variation selectors, fillers) or combining marks.
*/
bool showsNothing (std::string_view utf8);

/** A positive multiple of the tier step up to maxTier, or nothing. */
std::optional<std::int64_t> tierFromNumber (std::int64_t value);

/** Reads a tier from the digits of a query parameter, or nothing. */
std::optional<std::int64_t> tierFromQuery (std::string_view digits);

/** The checked submission, or the German text that tells the player what is wrong. */
std::variant<Submission, std::string> checkSubmission (const nlohmann::json& body);
} // namespace highscore
