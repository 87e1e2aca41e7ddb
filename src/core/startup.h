#pragma once

#include <functional>
#include <optional>

#include "core/context.h"

namespace ketrona {

// The phases that other parts of the launcher own, called by main in a fixed order.
struct StartupSteps {
  std::function<void()> check_update;        // on a background thread
  std::function<bool()> launch_panel;        // on the main thread
  std::function<void()> poll_notifications;  // on a background thread, never returns
  std::function<void()> run_tray;            // on the main thread until Quit
  std::function<void()> run_pending_update;  // at exit
};

// The maintenance gate's decision on the service's answer: closed only for a 200 whose body is a JSON
// object with `active` set and `privileged` not set. Never throws.
bool maintenance_gate_closed(const HttpResponse& answer) noexcept;

// The listening guard socket on 127.0.0.1:port, or nothing when it cannot be taken.
std::optional<int> _acquire_singleton(std::uint16_t port);

// The start-up and shutdown sequence. Never returns: every path ends the process.
[[noreturn]] void main(const Context& ctx, const StartupSteps& steps);

}  // namespace ketrona
