#pragma once

#include <functional>

namespace ketrona {

struct Context;

// The phases that other parts of the launcher own, called by the sequence in a fixed order.
struct StartupSteps {
  std::function<void()> check_update;        // on a background thread
  std::function<bool()> launch_panel;        // on the main thread
  std::function<void()> poll_notifications;  // on a background thread, never returns
  std::function<void()> run_tray;            // on the main thread until Quit
  std::function<void()> run_pending_update;  // at exit
};

// The start-up and shutdown sequence. Never returns: every path ends the process.
[[noreturn]] void run_startup_sequence(const Context& ctx, const StartupSteps& steps);

}  // namespace ketrona
