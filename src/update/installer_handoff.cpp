#include "update/installer_handoff.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/launcher_state.h"
#include "platform/os_profile.h"
#include "platform/process.h"

namespace ketrona {

void run_pending_update(const Context& ctx) noexcept {
  // No lock with the update check: a check writes only its temporary file and changes the pending
  // name by one rename of a whole image, so what is handed over here is whole, however the two meet.
  const auto pending = ctx.state.pending_update.load();
  std::error_code missing;
  if (!pending || !std::filesystem::exists(*pending, missing)) return;
  try {
    // Started and forgotten: the launcher ends right after this.
    ctx.spawner.start(SpawnRequest{.argv = {ctx.profile.open_tool, *pending}});
    ctx.log("INFO", "Update disk image opened.");
  } catch (...) {
    ctx.log("WARN", "Update open failed.");
  }
}

void do_update(const Context& ctx) {
  try {
    std::thread([&ctx] { check_update_and_notify(ctx); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: this check is skipped, as if the user had not asked.
  }
}

void check_update_and_notify(const Context& ctx, const UpdateLimits& limits) noexcept {
  check_update(ctx, limits);
  if (ctx.state.pending_update.load()) {
    notify(ctx, "An update was downloaded and will open when you exit.", "Ketrona Update");
  } else {
    notify(ctx, "You are on the latest version.", "Ketrona");
  }
}

}  // namespace ketrona
