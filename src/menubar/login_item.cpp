#include "menubar/login_item.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "menubar/login_item_files.h"
#include "platform/executable_path.h"

namespace ketrona {
namespace {

std::filesystem::path enclosing_bundle(const std::filesystem::path& executable) {
  for (auto dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (dir.extension() == ".app") return dir;
    if (dir == dir.parent_path()) break;  // the root is its own parent
  }
  return {};
}

bool ends_with_app(const std::filesystem::path& path) { return path.native().ends_with(".app"); }

// launchctl's outcome never matters: whatever it says goes to the null device.
void run_loader(const Context& ctx, const char* verb) {
  if (ctx.profile.launchctl.empty()) return;
  try {
    ctx.spawner.run(
        {.argv = {ctx.profile.launchctl, verb, ctx.settings.AGENT_PLIST.string()}, .output = ChildOutput::null_device},
        std::nullopt);
  } catch (const SpawnError&) {
  }
}

std::string login_item_text(const Context& ctx) {
  const std::string relaunch = _app_executable(ctx);
  if (ctx.profile.kind == OsKind::macos) {
    return launch_agent_plist(ctx.settings.AGENT_LABEL, agent_program_arguments(executable_path(), relaunch));
  }
  return autostart_entry(relaunch);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
  out << text;
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
}

void switch_on(const Context& ctx) {
  const auto& item = ctx.settings.AGENT_PLIST;
  std::filesystem::create_directories(item.parent_path());
  write_file(item, login_item_text(ctx));
  run_loader(ctx, "load");
  ctx._log("INFO", "Login item added.");
}

void switch_off(const Context& ctx) {
  run_loader(ctx, "unload");
  std::filesystem::remove(ctx.settings.AGENT_PLIST);
  ctx._log("INFO", "Login item removed.");
}

}  // namespace

std::filesystem::path relaunch_path(const OsProfile& profile, const UserEnvironment& env,
                                    const std::filesystem::path& executable) {
  if (profile.kind == OsKind::macos) {
    if (auto bundle = enclosing_bundle(executable); !bundle.empty()) return bundle;
    return executable;
  }
  return env.appimage.empty() ? executable : std::filesystem::path(env.appimage);
}

std::vector<std::string> agent_program_arguments(const std::filesystem::path& executable,
                                                 const std::filesystem::path& relaunch) {
  if (ends_with_app(relaunch)) return {"/usr/bin/open", "-g", relaunch.string()};
  return {executable.string(), relaunch.string()};
}

std::string _app_executable(const Context& ctx) {
  return relaunch_path(ctx.profile, ctx.env, executable_path()).string();
}

bool _startup_enabled(const Context& ctx) noexcept {
  std::error_code ec;
  return std::filesystem::exists(ctx.settings.AGENT_PLIST, ec);
}

void _toggle_startup(const Context& ctx) noexcept {
  try {
    if (_startup_enabled(ctx)) {
      switch_off(ctx);
    } else {
      switch_on(ctx);
    }
  } catch (const std::exception& e) {
    ctx._log("WARN", std::string("startup toggle failed: ") + e.what());
  } catch (...) {
    ctx._log("WARN", "startup toggle failed: unknown error");
  }
}

}  // namespace ketrona
