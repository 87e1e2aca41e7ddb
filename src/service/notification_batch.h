#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/exact_integer.h"

namespace ketrona {

// At most this many notifications are shown per poll: a service with a long queue must not flood the
// desktop (or the log). The rest come with the following polls.
inline constexpr std::size_t kNotificationsPerPoll = 5;

// Which entries of one answer's list are shown this poll: true at the index of each. Only objects are
// shown, and when no more than kNotificationsPerPoll are objects, all of them are. Otherwise the new ones
// (an id above since_id) come first, smallest id first, then the others (an id at or below since_id, or
// none that reads as an integer) in the order received. Every new entry left out then has an id at least
// as large as every id shown, so since_id, advanced to the largest id shown, passes none of them unless
// it is the id of one that was shown: the service sends them again. REQUIRES: entries is a list.
std::vector<bool> shown_this_poll(const nlohmann::json& entries, const ExactInteger& since_id);

}  // namespace ketrona
