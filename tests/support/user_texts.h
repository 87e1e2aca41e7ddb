#pragma once

// What the launcher shows and logs, word for word, as the tests of several layers expect it.

#include <string>

namespace ketrona::testing {

inline const std::string kUnreachableAlert =
    "Ketrona \u2014 Connection Error: Unable to connect to the Ketrona service.\n\nPlease check your internet "
    "connection and try again.\n";
inline const std::string kTimedOutAlert =
    "Ketrona \u2014 Connection Error: Connection timed out.\n\nPlease try again.\n";
inline const std::string kUpdateFailed = "[WARN] Update check failed (continuing).";

}  // namespace ketrona::testing
