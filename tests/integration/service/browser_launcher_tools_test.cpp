// The browser launcher over real child processes: stand-in browsers and openers record the arguments
// they were given.
#include <gtest/gtest.h>

#include <csignal>

#include "core/launcher_state.h"
#include "service/browser_launcher.h"
#include "support/recording_tools.h"

namespace ketrona {
namespace {

using testing::RealLauncher;
using testing::recorded_args;
using testing::recording_tool;
using Argv = std::vector<std::string>;

TEST(BrowserLauncherTools, AppWindowChildCanBeWatchedAndTerminated) {
  RealLauncher r(macos_profile());
  const auto chrome = recording_tool(r.tools.path(), "Google Chrome", "exec /bin/sleep 30");
  r.t.settings.browser_bins = {chrome};
  const std::string url = "https://127.0.0.1:8443/modules/login?t=a b";
  open_browser(r.ctx, url);

  EXPECT_EQ(recorded_args(chrome),
            (Argv{"--app=" + url, "--user-data-dir=" + (r.t.settings.data_directory / "_browser_profile").string(),
                  "--new-window", "--no-first-run", "--no-default-browser-check"}));
  const auto child = r.t.state.browser_process.load();
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->running());
  child->terminate();
  EXPECT_EQ(child->wait(), 128 + SIGTERM);
  EXPECT_FALSE(child->running());
  EXPECT_EQ(r.t.log_lines(), Argv{"[INFO] Opened panel in app mode."});
}

TEST(BrowserLauncherTools, ADirectoryAtTheBrowserPathFallsBackToTheOpenTool) {
  RealLauncher r(macos_profile());
  const auto chrome = r.tools.path() / "Google Chrome.app";
  std::filesystem::create_directory(chrome);
  r.t.settings.browser_bins = {chrome.string()};
  const auto open = recording_tool(r.tools.path(), "open");
  r.t.profile.open_tool = open;
  const std::string login = "https://127.0.0.1:8443/modules/login?t=" + std::string(43, 'T');
  open_browser(r.ctx, login);

  EXPECT_EQ(recorded_args(open), Argv{login});
  EXPECT_EQ(r.t.state.browser_process.load(), nullptr);
  // The reason names the program that could not start, never the page or its token.
  EXPECT_EQ(r.t.log_lines(),
            (Argv{"[WARN] App-mode launch failed; falling back to default browser.",
                  "[DEBUG] Why app-mode launch failed: cannot start " + chrome.string() + ": Permission denied",
                  "[INFO] Opened panel in default browser."}));
}

}  // namespace
}  // namespace ketrona
