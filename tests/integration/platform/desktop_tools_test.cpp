// The desktop messages and the browser launcher over real child processes: stand-in tools record the
// arguments they were given, so what crosses the exec boundary is checked byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/desktop_messages.h"
#include "service/browser_launcher.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestLauncher;
using testing::TestLauncherOptions;
using testing::write_script;
using Argv = std::vector<std::string>;

// Records its arguments, NUL-terminated, beside itself in NAME.args, then runs `then`.
std::string recording_tool(const std::filesystem::path& dir, const std::string& name, const std::string& then = "") {
  auto path = (dir / name).string();
  write_script(path,
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args.tmp\"\n"
               "mv \"$0.args.tmp\" \"$0.args\"\n" +
                   then);
  return path;
}

// The arguments a stand-in recorded, waiting a bounded time for a child that runs on its own.
Argv recorded_args(const std::string& tool) {
  const std::filesystem::path file = tool + ".args";
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(file, std::ios::binary);
  Argv args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// A test launcher whose context starts real processes.
struct RealLauncher {
  explicit RealLauncher(OsProfile profile) : t(options(std::move(profile))) {}
  static TestLauncherOptions options(OsProfile profile) {
    TestLauncherOptions o;
    o.profile = std::move(profile);
    return o;
  }
  TestLauncher t;
  TempDir tools;
  PosixSpawner spawner;
  Context ctx{t.settings, t.state, t.log, t.profile, t.env, spawner, t.http, t.ctx.get_hwid, t.out};
};

// Puts a directory first on PATH for the life of the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string old_;
};

TEST(DesktopTools, AlertFindsOsascriptOnThePathAndPassesTheScriptIntact) {
  RealLauncher r(macos_profile());
  const auto tool = recording_tool(r.tools.path(), "osascript");
  const PathPrefix path(r.tools.path());
  _alert(r.ctx, "Ketrona \xE2\x80\x94 Server Error", "Line \"one\"\n\n  C:\\path\\");
  EXPECT_EQ(recorded_args(tool),
            (Argv{"-e",
                  "display dialog \"Line 'one'\n\n  C:\\\\path\\\\\" with title \"Ketrona \xE2\x80\x94 Server "
                  "Error\" buttons {\"OK\"} default button \"OK\" with icon note"}));
  EXPECT_EQ(r.t.out.str(), "");
}

TEST(DesktopTools, AlertPrintsTheLineWhenTheToolIsNowhere) {
  OsProfile profile = macos_profile();
  profile.osascript = "ketrona-test-no-such-osascript";
  RealLauncher r(profile);
  _alert(r.ctx, DEVICE_ERROR_TITLE, DEVICE_ERROR_BODY);
  EXPECT_EQ(r.t.out.str(),
            "Ketrona \xE2\x80\x94 Device Error: Unable to identify this device.\n\nPlease contact support.\n");
}

TEST(DesktopTools, NotifySendReceivesATitleThatLooksLikeAnOption) {
  RealLauncher r(linux_profile());
  const auto tool = recording_tool(r.tools.path(), "notify-send");
  r.t.profile.notify_tool = tool;
  _notify(r.ctx, "--urgency=critical body", "-t 1");
  EXPECT_EQ(recorded_args(tool), (Argv{"--app-name=Ketrona", "--", "-t 1", "--urgency=critical body"}));
}

TEST(DesktopTools, AppWindowChildCanBeWatchedAndTerminated) {
  RealLauncher r(macos_profile());
  const auto chrome = recording_tool(r.tools.path(), "Google Chrome", "exec /bin/sleep 30");
  r.t.settings.BROWSER_BINS = {chrome};
  const std::string url = "https://127.0.0.1:8443/modules/login?t=a b";
  _open_browser(r.ctx, url);

  EXPECT_EQ(recorded_args(chrome),
            (Argv{"--app=" + url, "--user-data-dir=" + (r.t.settings.BASE / "_browser_profile").string(),
                  "--new-window", "--no-first-run", "--no-default-browser-check"}));
  const auto child = r.t.state._browser_process.load();
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->running());
  child->terminate();
  EXPECT_EQ(child->wait(), 128 + SIGTERM);
  EXPECT_FALSE(child->running());
  EXPECT_EQ(r.t.log_lines(), Argv{"[INFO] Opened panel in app mode."});
}

TEST(DesktopTools, ADirectoryAtTheBrowserPathFallsBackToTheOpenTool) {
  RealLauncher r(macos_profile());
  const auto chrome = r.tools.path() / "Google Chrome.app";
  std::filesystem::create_directory(chrome);
  r.t.settings.BROWSER_BINS = {chrome.string()};
  const auto open = recording_tool(r.tools.path(), "open");
  r.t.profile.open_tool = open;
  _open_browser(r.ctx, "https://127.0.0.1:8443/maintenance");

  EXPECT_EQ(recorded_args(open), Argv{"https://127.0.0.1:8443/maintenance"});
  EXPECT_EQ(r.t.state._browser_process.load(), nullptr);
  EXPECT_EQ(r.t.log_lines(), (Argv{"[WARN] App-mode launch failed; falling back to default browser.",
                                   "[INFO] Opened panel in default browser."}));
}

}  // namespace
}  // namespace ketrona
