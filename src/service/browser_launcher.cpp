#include "service/browser_launcher.h"

#include <filesystem>
#include <system_error>

#include "core/context.h"
#include "core/failure_reason.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"
#include "service/app_window_browser.h"

namespace ketrona {
namespace {

std::shared_ptr<ChildProcess> start_app_window(const Context& ctx, const std::string& chrome, const std::string& url) {
  const auto profile = (ctx.settings.data_directory / "_browser_profile").string();
  return ctx.spawner.start({{chrome, "--app=" + url, "--user-data-dir=" + profile, "--new-window", "--no-first-run",
                             "--no-default-browser-check"}});
}

// The system's own way to a default browser; nothing more can be done when it fails.
void open_in_default_browser(const Context& ctx, const std::string& url) {
  for (const auto& attempt : ctx.profile.default_browser_requests(url)) {
    try {
      ctx.spawner.start(attempt);
      return;
    } catch (const std::exception&) {
      // Try the next one.
    }
  }
}

}  // namespace

std::string find_chrome(const Settings& settings) {
  for (const auto& candidate : settings.browser_bins) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return {};
}

void open_browser(const Context& ctx, const std::string& url) {
  if (const auto chrome = find_chrome(ctx.settings); !chrome.empty()) {
    try {
      auto started = start_app_window(ctx, chrome, url);
      ctx.state.browser_process.store(app_window_browser(std::move(started), ctx.state.browser_process.load()));
      ctx.log("INFO", "Opened panel in app mode.");
      return;
    } catch (const std::exception&) {
      ctx.log("WARN", "App-mode launch failed; falling back to default browser.");
      // A spawn failure names the program, never its arguments, which carry the page with its token.
      log_failure_reason(ctx, "app-mode launch", failure_reason(std::current_exception()));
    }
  }
  try {
    ctx.spawner.start({{ctx.profile.open_tool, url}});
    ctx.log("INFO", "Opened panel in default browser.");
    return;
  } catch (const std::exception&) {
    // Fall through to the last resort.
  }
  open_in_default_browser(ctx, url);
}

}  // namespace ketrona
