#pragma once

#include <functional>

namespace ketrona {

struct Context;

// The phases that other parts of the launcher own, called by the sequence in a fixed order.
struct StartupSteps {
  std::function<void()> ask_proxy_ahead;     // once the guard is held; returns at once
  std::function<void()> check_update;        // on a background thread
  std::function<bool()> launch_panel;        // on the main thread
  std::function<void()> poll_notifications;  // on a background thread, never returns
  std::function<void()> run_tray;            // on the main thread until Quit
  std::function<void()> run_pending_update;  // at exit
};

// The start-up and shutdown sequence. Never returns: every path ends the process.
[[noreturn]] void run_startup_sequence(const Context& ctx, const StartupSteps& steps);

// The shutdown for a process that a library ends with exit() under the running tray loop (its display
// went away), in place of the exit handlers: as after a stop signal, the browser is ended, "Launcher
// exiting." logged and no installer started. Returns at once, leaving the exit to go on, only when no
// sequence has started.
void shut_down_after_losing_the_display();

}  // namespace ketrona
