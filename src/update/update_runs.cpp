#include "update/update_runs.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "platform/os/os_profile.h"
#include "update/stale_update_files.h"
#include "update/version.h"

namespace ketrona {
namespace {

constexpr std::string_view kPendingBody = "An update was downloaded and will open when you exit.";
constexpr std::string_view kPendingTitle = "Ketrona Update";
constexpr std::string_view kLatestBody = "You are on the latest version.";

using Turn = LauncherState::UpdateCheckTurn;

// True when the caller now runs the check; false when one runs already, which then answers the user
// when `user_asks`.
bool take_turn(Turn& turn, bool user_asks) {
  const std::lock_guard lock(turn.mutex);
  if (turn.running) {
    turn.outcome_asked = turn.outcome_asked || user_asks;
    return false;
  }
  turn.running = true;
  turn.outcome_asked = user_asks;
  return true;
}

// Ends the turn; true when the user asked for the outcome.
bool end_turn(Turn& turn) {
  const std::lock_guard lock(turn.mutex);
  turn.running = false;
  return turn.outcome_asked;
}

// REQUIRES: the caller holds the turn.
void run_turn(const Context& ctx, const UpdateLimits& limits, bool at_start) noexcept {
  if (at_start) {
    remove_stale_update_files(ctx.settings.data_directory, ctx.profile.update_extension,
                              parse_version(ctx.settings.app_version));
  }
  const bool made_pending = check_update(ctx, limits);
  if (end_turn(ctx.state.update_turn)) {
    // The answer rests on whether an image is pending at all, whoever downloaded it.
    if (ctx.state.pending_update.load()) {
      notify(ctx, kPendingBody, kPendingTitle);
    } else {
      notify(ctx, kLatestBody, kDefaultNotifyTitle);
    }
  } else if (made_pending) {
    notify(ctx, kPendingBody, kPendingTitle);
  }
}

}  // namespace

void check_update_at_start(const Context& ctx, const UpdateLimits& limits) noexcept {
  if (take_turn(ctx.state.update_turn, false)) run_turn(ctx, limits, true);
}

void do_update(const Context& ctx, const UpdateLimits& limits) {
  if (!take_turn(ctx.state.update_turn, true)) return;
  try {
    std::thread([&ctx, limits] { run_turn(ctx, limits, false); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: this check is skipped, as if the user had not asked.
    end_turn(ctx.state.update_turn);
  }
}

}  // namespace ketrona
