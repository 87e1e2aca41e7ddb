#include "service/browser_launcher.h"

#include <filesystem>
#include <system_error>

#include "core/desktop_messages.h"

namespace ketrona {
namespace {

std::shared_ptr<ChildProcess> start_app_window(const Context& ctx, const std::string& chrome, const std::string& url) {
  const auto profile = (ctx.settings.BASE / "_browser_profile").string();
  return ctx.spawner.start({{chrome, "--app=" + url, "--user-data-dir=" + profile, "--new-window", "--no-first-run",
                             "--no-default-browser-check"}});
}

// The system's own way to a default browser; nothing more can be done when it fails.
void open_in_default_browser(const Context& ctx, const std::string& url) {
  std::vector<SpawnRequest> attempts;
  if (ctx.profile.kind == OsKind::macos) {
    attempts.push_back({{ctx.profile.osascript, "-e", "open location \"" + applescript_safe(url) + "\""},
                        ChildOutput::null_device,
                        true});
  }
  for (const auto& tool : ctx.profile.default_browser_tools)
    attempts.push_back({{tool, url}, ChildOutput::inherit, true});
  for (const auto& attempt : attempts) {
    try {
      ctx.spawner.start(attempt);
      return;
    } catch (const std::exception&) {
      // Try the next one.
    }
  }
}

}  // namespace

std::string _find_chrome(const Settings& settings) {
  for (const auto& candidate : settings.BROWSER_BINS) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return {};
}

void _open_browser(const Context& ctx, const std::string& url) {
  if (const auto chrome = _find_chrome(ctx.settings); !chrome.empty()) {
    try {
      ctx.state._browser_process.store(start_app_window(ctx, chrome, url));
      ctx._log("INFO", "Opened panel in app mode.");
      return;
    } catch (const std::exception&) {
      ctx._log("WARN", "App-mode launch failed; falling back to default browser.");
    }
  }
  try {
    ctx.spawner.start({{ctx.profile.open_tool, url}});
    ctx._log("INFO", "Opened panel in default browser.");
    return;
  } catch (const std::exception&) {
    // Fall through to the last resort.
  }
  open_in_default_browser(ctx, url);
}

}  // namespace ketrona
