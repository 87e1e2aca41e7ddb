#include "platform/system/shutdown_request.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ketrona {
namespace {

// A wait that fails has nothing left to wait for.
void wait_quietly(ChildProcess& child) noexcept {
  try {
    child.wait();
  } catch (...) {
    // Ended as far as anyone can tell.
  }
}

}  // namespace

struct ShutdownRequest::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool requested = false;
  std::function<void()> stop;
};

ShutdownRequest::ShutdownRequest() : state_(std::make_shared<State>()) {}

void ShutdownRequest::request() {
  std::function<void()> stop;
  {
    std::lock_guard lock(state_->mutex);
    state_->requested = true;
    stop = state_->stop;
  }
  state_->changed.notify_all();
  if (stop) stop();
}

bool ShutdownRequest::requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

void ShutdownRequest::on_request(std::function<void()> stop) {
  std::function<void()> now;
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = std::move(stop);
    if (state_->requested) now = state_->stop;
  }
  if (now) now();
}

bool ShutdownRequest::wait_for_request(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->requested; });
}

bool ShutdownRequest::wait_for_end_or_request(const std::shared_ptr<ChildProcess>& child) const {
  // A child's wait cannot be interrupted, so a watcher thread waits on it and reports here.
  auto ended = std::make_shared<bool>(false);  // guarded by state_->mutex
  try {
    std::thread([state = state_, child, ended] {
      wait_quietly(*child);
      {
        std::lock_guard lock(state->mutex);
        *ended = true;
      }
      state->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: wait on the child alone.
    wait_quietly(*child);
    return true;
  }
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *ended || state_->requested; });
  return *ended;
}

}  // namespace ketrona
