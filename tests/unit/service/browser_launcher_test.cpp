#include "service/browser_launcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::TempDir;
using testing::TestLauncher;
using testing::TestLauncherOptions;
using Argv = std::vector<std::string>;

TestLauncherOptions on(OsProfile profile) {
  TestLauncherOptions options;
  options.profile = std::move(profile);
  return options;
}
using Lines = std::vector<std::string>;

const std::string URL = "https://panel.example/modules/login?t=abc&x=\"q\"";
const std::string APP_MODE = "[INFO] Opened panel in app mode.";
const std::string DEFAULT_BROWSER = "[INFO] Opened panel in default browser.";
const std::string APP_MODE_FAILED = "[WARN] App-mode launch failed; falling back to default browser.";

// Stand-ins for the Chrome, Edge and Brave executables, none of which exists until made.
struct FakeBrowsers {
  TempDir dir;
  std::string chrome = (dir.path() / "Google Chrome").string();
  std::string edge = (dir.path() / "Microsoft Edge").string();
  std::string brave = (dir.path() / "Brave Browser").string();

  [[nodiscard]] std::vector<std::string> all() const { return {chrome, edge, brave}; }
  static void install(const std::string& path) { std::ofstream(path) << "#!/bin/sh\n"; }
};

Argv app_window(const TestLauncher& t, const std::string& browser) {
  return {browser,        "--app=" + URL,   "--user-data-dir=" + (t.settings.BASE / "_browser_profile").string(),
          "--new-window", "--no-first-run", "--no-default-browser-check"};
}

TEST(FindChrome, ReturnsTheFirstCandidateAtWhichAnythingExists) {
  struct Case {
    const char* name;
    std::vector<int> installed;  // indexes into chrome, edge, brave
    bool chrome_is_directory;
    int expected;  // index, or -1 for none
  };
  const std::vector<Case> cases = {
      {"none", {}, false, -1},
      {"chrome and edge", {0, 1}, false, 0},
      {"only brave", {2}, false, 2},
      {"edge and brave", {1, 2}, false, 1},
      {"a directory at chrome's path", {1}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowsers browsers;
    const auto paths = browsers.all();
    for (const int i : c.installed) FakeBrowsers::install(paths[i]);
    if (c.chrome_is_directory) std::filesystem::create_directory(browsers.chrome);
    Settings settings;
    settings.BROWSER_BINS = paths;
    EXPECT_EQ(_find_chrome(settings), c.expected < 0 ? "" : paths[c.expected]);
  }
}

TEST(OpenBrowser, StartsTheFirstBrowserInAnAppWindowAndKeepsItsChild) {
  for (const bool only_brave : {false, true}) {
    SCOPED_TRACE(only_brave ? "only brave" : "chrome and edge");
    TestLauncher t;
    FakeBrowsers browsers;
    t.settings.BROWSER_BINS = browsers.all();
    if (!only_brave) FakeBrowsers::install(browsers.chrome), FakeBrowsers::install(browsers.edge);
    FakeBrowsers::install(browsers.brave);
    const auto expected_browser = only_brave ? browsers.brave : browsers.chrome;

    _open_browser(t.ctx, URL);

    const auto requests = t.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, app_window(t, expected_browser));
    EXPECT_EQ(requests[0].output, ChildOutput::inherit);
    EXPECT_FALSE(requests[0].search_path);
    EXPECT_EQ(t.state._browser_process.load(), t.spawner.children().at(0));
    EXPECT_EQ(t.log_lines(), Lines{APP_MODE});
    EXPECT_FALSE(std::filesystem::exists(t.settings.BASE / "_browser_profile")) << "left for the browser to make";
  }
}

TEST(OpenBrowser, KeepsOnlyTheLatestAppWindow) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.BROWSER_BINS = browsers.all();
  FakeBrowsers::install(browsers.chrome);
  _open_browser(t.ctx, URL);
  _open_browser(t.ctx, URL);
  const auto children = t.spawner.children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{app_window(t, browsers.chrome), app_window(t, browsers.chrome)}));
  EXPECT_EQ(t.state._browser_process.load(), children[1]);
  EXPECT_FALSE(children[0]->terminated()) << "a replaced window is left alone";
  EXPECT_EQ(t.log_lines(), (Lines{APP_MODE, APP_MODE}));
}

TEST(OpenBrowser, FallsBackToTheOpenToolWithoutTryingOtherBrowsers) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.BROWSER_BINS = browsers.all();
  std::filesystem::create_directory(browsers.chrome);  // chosen, but cannot be started
  FakeBrowsers::install(browsers.edge);
  t.spawner.fail_to_start(browsers.chrome);
  const auto earlier = std::make_shared<testing::FakeChild>(testing::FakeChild::Behaviour::hangs, 0);
  t.state._browser_process.store(earlier);

  _open_browser(t.ctx, URL);

  EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{app_window(t, browsers.chrome), {"/usr/bin/open", URL}}));
  EXPECT_EQ(t.state._browser_process.load(), earlier);
  EXPECT_EQ(t.log_lines(), (Lines{APP_MODE_FAILED, DEFAULT_BROWSER}));
}

TEST(OpenBrowser, WithoutAnyBrowserUsesTheOpenToolSilently) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.BROWSER_BINS = browsers.all();
  _open_browser(t.ctx, URL);
  const auto requests = t.spawner.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].argv, (Argv{"/usr/bin/open", URL}));
  EXPECT_EQ(t.state._browser_process.load(), nullptr);
  EXPECT_EQ(t.log_lines(), Lines{DEFAULT_BROWSER});
}

TEST(OpenBrowser, LastResortIsTheSystemsDefaultBrowser) {
  {
    SCOPED_TRACE("macOS: open location, with the URL made safe for the script");
    TestLauncher t;
    t.settings.BROWSER_BINS = {};
    t.spawner.fail_to_start("/usr/bin/open");
    _open_browser(t.ctx, URL);
    const auto requests = t.spawner.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].argv,
              (Argv{"osascript", "-e", "open location \"https://panel.example/modules/login?t=abc&x='q'\""}));
    EXPECT_TRUE(requests[1].search_path);
    EXPECT_TRUE(t.log_lines().empty());
  }
  {
    SCOPED_TRACE("Linux: x-www-browser, then sensible-browser");
    TestLauncher t(on(linux_profile()));
    t.settings.BROWSER_BINS = {};
    t.spawner.fail_to_start("/usr/bin/xdg-open");
    t.spawner.fail_to_start("x-www-browser");
    t.spawner.fail_to_start("sensible-browser");
    _open_browser(t.ctx, URL);
    EXPECT_EQ(t.spawner.argvs(),
              (std::vector<Argv>{{"/usr/bin/xdg-open", URL}, {"x-www-browser", URL}, {"sensible-browser", URL}}));
    EXPECT_TRUE(t.log_lines().empty());
  }
  {
    SCOPED_TRACE("Linux: the first that starts ends the search");
    TestLauncher t(on(linux_profile()));
    t.settings.BROWSER_BINS = {};
    t.spawner.fail_to_start("/usr/bin/xdg-open");
    _open_browser(t.ctx, URL);
    EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{{"/usr/bin/xdg-open", URL}, {"x-www-browser", URL}}));
  }
}

}  // namespace
}  // namespace ketrona
