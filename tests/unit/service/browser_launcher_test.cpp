#include "service/browser_launcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_launcher.h"

namespace ketrona {
namespace {

using testing::TempDir;
using testing::TestLauncher;
using Argv = std::vector<std::string>;
using testing::on;
using Lines = std::vector<std::string>;

const std::string kUrl = "https://panel.example/modules/login?t=abc&x=\"q\"";
const std::string kAppMode = "[INFO] Opened panel in app mode.";
const std::string kDefaultBrowser = "[INFO] Opened panel in default browser.";
const std::string kAppModeFailed = "[WARN] App-mode launch failed; falling back to default browser.";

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
  return {
      browser,        "--app=" + kUrl,  "--user-data-dir=" + (t.settings.data_directory / "_browser_profile").string(),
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
    settings.browser_bins = paths;
    EXPECT_EQ(find_chrome(settings), c.expected < 0 ? "" : paths[c.expected]);
  }
}

TEST(OpenBrowser, StartsTheFirstBrowserInAnAppWindowAndKeepsItsChild) {
  for (const bool only_brave : {false, true}) {
    SCOPED_TRACE(only_brave ? "only brave" : "chrome and edge");
    TestLauncher t;
    FakeBrowsers browsers;
    t.settings.browser_bins = browsers.all();
    if (!only_brave) FakeBrowsers::install(browsers.chrome), FakeBrowsers::install(browsers.edge);
    FakeBrowsers::install(browsers.brave);
    const auto expected_browser = only_brave ? browsers.brave : browsers.chrome;

    open_browser(t.ctx, kUrl);

    const auto requests = t.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, app_window(t, expected_browser));
    EXPECT_EQ(requests[0].output, ChildOutput::kInherit);
    EXPECT_FALSE(requests[0].search_path);
    EXPECT_EQ(t.state.browser_process.load(), t.spawner.children().at(0));
    EXPECT_EQ(t.log_lines(), Lines{kAppMode});
    EXPECT_FALSE(std::filesystem::exists(t.settings.data_directory / "_browser_profile"))
        << "left for the browser to make";
  }
}

TEST(OpenBrowser, KeepsOnlyTheLatestAppWindow) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.browser_bins = browsers.all();
  FakeBrowsers::install(browsers.chrome);
  open_browser(t.ctx, kUrl);
  open_browser(t.ctx, kUrl);
  const auto children = t.spawner.children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{app_window(t, browsers.chrome), app_window(t, browsers.chrome)}));
  EXPECT_EQ(t.state.browser_process.load(), children[1]);
  EXPECT_FALSE(children[0]->terminated()) << "a replaced window is left alone";
  EXPECT_EQ(t.log_lines(), (Lines{kAppMode, kAppMode}));
}

// The second start hands its page to the first, which still runs, and ends at once with status 0.
TEST(OpenBrowser, AStartThatHandsItsPageToTheOpenWindowKeepsThatWindowInView) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.browser_bins = browsers.all();
  FakeBrowsers::install(browsers.chrome);
  t.spawner.hang(browsers.chrome);
  open_browser(t.ctx, kUrl);
  t.spawner.exit_with(browsers.chrome, 0);
  open_browser(t.ctx, kUrl);

  const auto first = t.spawner.children().at(0);
  const auto browser = t.state.browser_process.load();
  EXPECT_TRUE(browser->running());
  browser->terminate();
  EXPECT_TRUE(first->terminated());
  EXPECT_EQ(t.log_lines(), (Lines{kAppMode, kAppMode}));
}

TEST(OpenBrowser, FallsBackToTheOpenToolWithoutTryingOtherBrowsers) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.browser_bins = browsers.all();
  std::filesystem::create_directory(browsers.chrome);  // chosen, but cannot be started
  FakeBrowsers::install(browsers.edge);
  t.spawner.fail_to_start(browsers.chrome);
  const auto earlier = std::make_shared<testing::FakeChild>(testing::FakeChild::Behaviour::kHangs, 0);
  t.state.browser_process.store(earlier);

  open_browser(t.ctx, kUrl);

  EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{app_window(t, browsers.chrome), {"/usr/bin/open", kUrl}}));
  EXPECT_EQ(t.state.browser_process.load(), earlier);
  EXPECT_EQ(t.log_lines(), (Lines{kAppModeFailed, "[DEBUG] Why app-mode launch failed: cannot start " + browsers.chrome,
                                  kDefaultBrowser}));
}

TEST(OpenBrowser, WithoutAnyBrowserUsesTheOpenToolSilently) {
  TestLauncher t;
  FakeBrowsers browsers;
  t.settings.browser_bins = browsers.all();
  open_browser(t.ctx, kUrl);
  const auto requests = t.spawner.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].argv, (Argv{"/usr/bin/open", kUrl}));
  EXPECT_EQ(t.state.browser_process.load(), nullptr);
  EXPECT_EQ(t.log_lines(), Lines{kDefaultBrowser});
}

TEST(OpenBrowser, LastResortIsTheSystemsDefaultBrowser) {
  {
    SCOPED_TRACE("macOS: open location, with the URL made safe for the script");
    TestLauncher t;
    t.settings.browser_bins = {};
    t.spawner.fail_to_start("/usr/bin/open");
    open_browser(t.ctx, kUrl);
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
    t.settings.browser_bins = {};
    t.spawner.fail_to_start("/usr/bin/xdg-open");
    t.spawner.fail_to_start("x-www-browser");
    t.spawner.fail_to_start("sensible-browser");
    open_browser(t.ctx, kUrl);
    EXPECT_EQ(t.spawner.argvs(),
              (std::vector<Argv>{{"/usr/bin/xdg-open", kUrl}, {"x-www-browser", kUrl}, {"sensible-browser", kUrl}}));
    EXPECT_TRUE(t.log_lines().empty());
  }
  {
    SCOPED_TRACE("Linux: the first that starts ends the search");
    TestLauncher t(on(linux_profile()));
    t.settings.browser_bins = {};
    t.spawner.fail_to_start("/usr/bin/xdg-open");
    open_browser(t.ctx, kUrl);
    EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{{"/usr/bin/xdg-open", kUrl}, {"x-www-browser", kUrl}}));
  }
}

}  // namespace
}  // namespace ketrona
