#include "update/installer_handoff.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/context.h"
#include "core/failure_reason.h"
#include "core/launcher_state.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"

namespace ketrona {
namespace {

// Why the opener failed, or nothing when it took the image (or is still at it after the wait).
std::optional<std::string> opener_failure(const Context& ctx, const std::string& image) {
  try {
    const auto opener = ctx.spawner.start(SpawnRequest{.argv = {ctx.profile.open_tool, image}});
    if (!opener->wait_for(kOpenerWait)) return std::nullopt;
    const int status = opener->wait();
    if (status == 0) return std::nullopt;
    return "the opener ended with status " + std::to_string(status);
  } catch (...) {
    return failure_reason(std::current_exception());
  }
}

}  // namespace

void run_pending_update(const Context& ctx) noexcept {
  // No lock with the update check: a check writes only its temporary file and changes the pending
  // name by one rename of a whole image, so what is handed over here is whole, however the two meet.
  const auto pending = ctx.state.pending_update.load();
  std::error_code missing;
  if (!pending || !std::filesystem::exists(*pending, missing)) return;
  if (const auto failure = opener_failure(ctx, *pending)) {
    ctx.log("WARN", "Update open failed.");
    log_failure_reason(ctx, "update open", *failure);
  } else {
    ctx.log("INFO", "Update disk image opened.");
  }
}

}  // namespace ketrona
