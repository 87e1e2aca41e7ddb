#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace ketrona {

// What a click on each of the launcher's notifications does, by the key the desktop knows it by. A
// notification that stays on the desktop for days keeps its click until kKept newer ones have come;
// the desktop tells of a click only on a notification it still shows. Any thread.
template <class Key>
class NotificationClicks {
 public:
  static constexpr std::size_t kKept = 64;

  // A notification just shown; `click` may be empty. A key the desktop gives out again (a notification
  // server that restarted) is the new notification's from now on.
  void add(const Key& key, std::function<void()> click) {
    const std::lock_guard lock(mutex_);
    erase(key);
    clicks_.emplace_back(key, std::move(click));
    if (clicks_.size() > kKept) clicks_.pop_front();
  }

  // The click of the notification with this key, once: empty when there is none or the key is unknown.
  std::function<void()> take(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = find(key);
    if (found == clicks_.end()) return {};
    auto click = std::move(found->second);
    clicks_.erase(found);
    return click;
  }

  // The desktop closed the notification.
  void forget(const Key& key) {
    const std::lock_guard lock(mutex_);
    erase(key);
  }

 private:
  using Entries = std::deque<std::pair<Key, std::function<void()>>>;

  typename Entries::iterator find(const Key& key) {
    return std::find_if(clicks_.begin(), clicks_.end(), [&](const auto& entry) { return entry.first == key; });
  }
  void erase(const Key& key) {
    if (const auto found = find(key); found != clicks_.end()) clicks_.erase(found);
  }

  std::mutex mutex_;
  Entries clicks_;
};

}  // namespace ketrona
