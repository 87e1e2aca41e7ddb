// The browser the panel opens in: the app window of a Chromium-based browser, else the default browser.
#include "core/settings.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"
#include "service/browser_launcher.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "browser";

// The browsers the app window may use, by their programs' names.
std::string candidates(const Settings& settings) {
  std::string names;
  for (const auto& bin : settings.browser_bins) {
    names += (names.empty() ? "" : ", ") + std::filesystem::path(bin).filename().string();
  }
  return names;
}

}  // namespace

CheckResult check_browser(const DoctorContext& ctx) {
  if (const std::string chrome = find_chrome(ctx.settings); !chrome.empty()) {
    return ok(kName, chrome + ": the panel opens in an app window of its own");
  }
  std::vector<std::string> openers{ctx.profile.open_tool};
  openers.insert(openers.end(), ctx.profile.default_browser_tools.begin(), ctx.profile.default_browser_tools.end());
  const std::string none = "no Chromium-based browser (" + candidates(ctx.settings) + ")";
  for (const auto& opener : openers) {
    if (const auto found = find_program(opener)) {
      return warn(kName, none + "; the panel opens in the default browser through " + found->string(),
                  "Install Chromium, Google Chrome, Microsoft Edge or Brave: the panel then has a window of its own, "
                  "which Ketrona closes when you quit.");
    }
  }
  std::string tried;
  for (const auto& opener : openers) tried += (tried.empty() ? "" : ", ") + opener;
  return fail(kName, none + ", and none of " + tried + ": the panel cannot be opened",
              "Install Chromium (or Google Chrome, Microsoft Edge, Brave) and xdg-utils.");
}

}  // namespace ketrona::doctor
