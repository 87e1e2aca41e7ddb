#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/system/process.h"

namespace ketrona {

// A request from outside (a stop signal) to shut the launcher down as after Quit. Each wait of the
// main thread that can last ends on it. request() may come from any thread, never from a signal
// handler itself.
class ShutdownRequest {
 public:
  ShutdownRequest();

  void request();
  [[nodiscard]] bool requested() const;

  // `stop` is called once a request comes, on the requesting thread, or at once when one has come
  // already. One at a time: a later call replaces it, an empty function clears it. It may be called
  // more than once, and after it has been replaced.
  void on_request(std::function<void()> stop);

  // Waits up to `limit` for a request; true when one has come (at once when it came before).
  bool wait_for_request(std::chrono::milliseconds limit) const;

  // Waits until `child` has ended (or waiting on it has failed) or a request has come; true when it
  // was the child.
  bool wait_for_end_or_request(const std::shared_ptr<ChildProcess>& child) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the waits' watcher threads, which may outlive this
};

}  // namespace ketrona
