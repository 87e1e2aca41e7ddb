#include "service/notification_batch.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "service/notification_entry.h"

namespace ketrona {

std::vector<bool> shown_this_poll(const nlohmann::json& entries, const ExactInteger& since_id) {
  // New entries first, smallest id first, then the others; among equals the order received. Showing the
  // smallest new ids lets since_id move on without passing one left out, even when the service sends the
  // ids out of order or ignores since_id.
  using Rank = std::tuple<bool, ExactInteger, std::size_t>;  // (not new, id when new, index)
  std::vector<Rank> chosen;  // the best so far, in rank order: a few, however long the list
  chosen.reserve(kNotificationsPerPoll + 1);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (!entries[index].is_object()) continue;
    auto id = notification_id(entries[index]);
    const bool is_new = id && *id > since_id;
    Rank rank{!is_new, is_new ? std::move(*id) : ExactInteger{}, index};
    chosen.insert(std::ranges::upper_bound(chosen, rank), std::move(rank));
    if (chosen.size() > kNotificationsPerPoll) chosen.pop_back();
  }
  std::vector<bool> shown(entries.size(), false);
  for (const Rank& rank : chosen) shown[std::get<2>(rank)] = true;
  return shown;
}

}  // namespace ketrona
