#pragma once

#include <stdexcept>
#include <string>

namespace highscore
{
/**
    A store that could not do what it was asked (database unreachable, disk full, busy for too long).
    Carries the backend's own message, for the log; never shown to a player.
*/
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
} // namespace highscore
