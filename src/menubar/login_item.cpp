#include "menubar/login_item.h"

#include <filesystem>

#include "core/context.h"
#include "core/settings.h"
#include "platform/os/os_profile.h"
#include "platform/system/executable_path.h"
#include "platform/system/file_write.h"
#include "platform/system/process.h"

namespace ketrona {
namespace {

// The loader's outcome never matters: whatever it says goes to the null device.
void run_loader(const Context& ctx, const char* verb) {
  auto argv = ctx.profile.login_item_loader_command(verb, ctx.settings.login_item_file);
  if (argv.empty()) return;
  try {
    ctx.spawner.run({.argv = std::move(argv), .output = ChildOutput::kNullDevice}, std::nullopt);
  } catch (const SpawnError&) {
    // Not started: switching goes on as if it had run.
  }
}

void switch_on(const Context& ctx) {
  const auto& item = ctx.settings.login_item_file;
  std::filesystem::create_directories(item.parent_path());
  write_file(item, ctx.profile.login_item_text(ctx.settings.agent_label, executable_path(), app_executable(ctx)));
  run_loader(ctx, "load");
  ctx.log("INFO", "Login item added.");
}

void switch_off(const Context& ctx) {
  run_loader(ctx, "unload");
  std::filesystem::remove(ctx.settings.login_item_file);
  ctx.log("INFO", "Login item removed.");
}

}  // namespace

std::string app_executable(const Context& ctx) {
  return ctx.profile.relaunch_path(ctx.env, executable_path()).string();
}

bool startup_enabled(const Context& ctx) noexcept {
  std::error_code ec;
  return std::filesystem::exists(ctx.settings.login_item_file, ec);
}

void toggle_startup(const Context& ctx) noexcept {
  try {
    if (startup_enabled(ctx)) {
      switch_off(ctx);
    } else {
      switch_on(ctx);
    }
  } catch (const std::exception& e) {
    ctx.log("WARN", std::string("startup toggle failed: ") + e.what());
  } catch (...) {
    ctx.log("WARN", "startup toggle failed: unknown error");
  }
}

}  // namespace ketrona
