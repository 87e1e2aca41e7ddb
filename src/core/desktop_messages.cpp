#include "core/desktop_messages.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/context.h"
#include "core/launcher_state.h"
#include "platform/desktop/status_item.h"
#include "platform/desktop/status_notification.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"

namespace ketrona {
namespace {

constexpr std::chrono::milliseconds kDialogDeadline = std::chrono::seconds(120);
constexpr std::size_t kStatusItemBodyCharacters = 220;

// Desktop tools are looked up on the search path; what they print is of no use to the launcher.
SpawnRequest tool_request(std::vector<std::string> argv) {
  return SpawnRequest{std::move(argv), ChildOutput::kNullDevice, true};
}

// True when a dialog was shown and answered; false when it could not be shown or nobody answered.
bool show_dialog(const Context& ctx, std::string_view title, std::string_view body) {
  for (auto& argv : ctx.profile.dialog_commands(ctx.env, title, body)) {
    try {
      return ctx.spawner.run(tool_request(std::move(argv)), kDialogDeadline).kind == RunOutcome::Kind::kExited;
    } catch (const SpawnError&) {
      // Not installed here: the next tool may be.
    }
  }
  return false;
}

bool notify_through_status_item(const Context& ctx, std::string_view body, std::string_view title,
                                const std::function<void()>& on_click) {
  const auto tray = ctx.state.tray.load();
  if (!tray) return false;
  try {
    tray->notify(utf8_prefix(body, kStatusItemBodyCharacters), std::string(title), on_click);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void alert(const Context& ctx, std::string_view title, std::string_view body) noexcept {
  try {
    if (show_dialog(ctx, title, body)) return;
  } catch (...) {
    // Whatever went wrong, the message still reaches standard output below.
  }
  try {
    ctx.out << title << ": " << body << '\n' << std::flush;
  } catch (...) {
    // Nowhere left to tell the user.
  }
}

void notify(const Context& ctx, std::string_view body, std::string_view title,
            const std::function<void()>& on_click) noexcept {
  try {
    if (notify_through_status_item(ctx, body, title, on_click)) return;
    ctx.spawner.run(tool_request(ctx.profile.notification_command(title, body)), kNotificationToolDeadline);
  } catch (...) {
    // A notification that cannot be shown is dropped.
  }
}

}  // namespace ketrona
