#include "service/notification_batch.h"

#include <algorithm>
#include <utility>

#include "service/notification_entry.h"

namespace ketrona {

std::vector<bool> shown_this_poll(const nlohmann::json& entries, std::int64_t since_id, std::size_t limit) {
  struct Candidate {
    std::size_t index;
    bool is_new;
    std::int64_t id;  // the id of a new entry; 0 for the others, which keep the order received
  };
  std::vector<Candidate> candidates;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (!entries[index].is_object()) continue;
    const auto id = notification_id(entries[index]);
    const bool is_new = id && *id > since_id;
    candidates.push_back({index, is_new, is_new ? *id : 0});
  }
  if (candidates.size() > limit) {
    // Smallest new ids first: showing them lets since_id move on without passing a notification not shown,
    // even when the service ignores since_id or sends the ids out of order.
    std::ranges::stable_sort(candidates, {}, [](const Candidate& c) { return std::pair(!c.is_new, c.id); });
    candidates.resize(limit);
  }
  std::vector<bool> shown(entries.size(), false);
  for (const Candidate& c : candidates) shown[c.index] = true;
  return shown;
}

}  // namespace ketrona
