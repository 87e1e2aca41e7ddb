#include "update/background_sha256.h"

#include <algorithm>

namespace ketrona {
namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr std::size_t kMostWaiting = 4;

}  // namespace

BackgroundSha256::BackgroundSha256() : thread_([this] { hash_batches(); }) { filling_.reserve(kBatchBytes); }

BackgroundSha256::~BackgroundSha256() {
  {
    const std::lock_guard lock(mutex_);
    no_more_ = true;
    waiting_.clear();  // a digest nobody asks for any more
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundSha256::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), kBatchBytes - filling_.size());
    filling_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (filling_.size() == kBatchBytes) hand_over_filling();
  }
}

void BackgroundSha256::hand_over_filling() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = std::string();
    filling_.reserve(kBatchBytes);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

std::string BackgroundSha256::finish_hex() {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(filling_));
    no_more_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return digest_.finish_hex();
}

void BackgroundSha256::hash_batches() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || no_more_; });
    if (waiting_.empty()) return;
    std::string batch = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    changed_.notify_all();
    try {
      digest_.add(batch);
    } catch (...) {
      failure_ = std::current_exception();
    }
    batch.clear();
    lock.lock();
    spare_.push_back(std::move(batch));
  }
}

}  // namespace ketrona
