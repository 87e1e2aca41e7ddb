#pragma once

#include <string>
#include <string_view>

namespace ketrona {

// A text that comes from outside the launcher (an offered version, the reason of a failure) as a log
// record may hold it: its first 220 characters, never splitting a UTF-8 sequence, so that what one
// answer puts in the log stays bounded.
std::string cut_for_log(std::string_view text);

}  // namespace ketrona
