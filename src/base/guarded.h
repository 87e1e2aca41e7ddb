#pragma once

#include <mutex>
#include <utility>

namespace ketrona {

// A value that is read and replaced whole from several threads: a reader sees the old value or the
// new one, never a torn one. No lock is ever held while the caller works with the value.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  [[nodiscard]] T load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(T next) {
    std::lock_guard lock(mutex_);
    value_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace ketrona
