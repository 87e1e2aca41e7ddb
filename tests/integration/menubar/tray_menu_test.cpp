#include <gtest/gtest.h>

#include <thread>

#include "base/base64.h"
#include "menubar/run_tray.h"
#include "support/fake_status_item.h"
#include "support/test_launcher.h"
#include "tray_icon_b64.h"

namespace ketrona {
namespace {

using testing::choose;
using testing::FakeStatusItem;
using testing::FakeStatusItemFactory;
using testing::TestLauncher;

// The service actions, recorded instead of run.
struct RecordedActions {
  std::vector<std::string> calls;
  TrayServiceActions bind() {
    return {.open_panel = [this] { calls.push_back("open_panel"); },
            .check_server = [this] { calls.push_back("check_server"); },
            .check_updates = [this] { calls.push_back("check_updates"); }};
  }
};

std::vector<std::string> texts(const std::vector<BuiltMenuLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.separator ? "---" : line.text);
  return out;
}

const FakeStatusItem::Step choose_quit = choose("Quit");

class TrayMenu : public ::testing::Test {
 protected:
  void run(std::vector<FakeStatusItem::Step> script) {
    factory.script = std::move(script);
    run_tray(t.ctx, factory, actions.bind());
  }

  TestLauncher t;
  RecordedActions actions;
  FakeStatusItemFactory factory;
};

TEST_F(TrayMenu, NineEntriesInOrderWithTheDefaultAndTheOneCheckMark) {
  t.settings.tray_icon_b64 = std::string(build::kTrayIconB64);
  run({choose_quit});

  const auto& item = *factory.item;
  EXPECT_EQ(item.setup.identifier, "Ketrona");
  EXPECT_EQ(item.setup.title, "Ketrona \u2014 ECU Tuning");
  EXPECT_EQ(item.setup.image.width, 128);
  EXPECT_EQ(item.setup.image.height, 128);

  const auto menu = item.builds().front();
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"Server: Offline", "---", "Open Ketrona", "Check server status",
                                                   "Check for updates", "Start at login", "View logs", "---", "Quit"}));
  for (const auto& line : menu) {
    if (line.separator) continue;
    EXPECT_TRUE(line.enabled) << line.text;
    EXPECT_EQ(line.is_default, line.text == "Open Ketrona") << line.text;
    EXPECT_EQ(line.checked, line.text == "Start at login" ? std::optional(false) : std::nullopt) << line.text;
  }
}

TEST_F(TrayMenu, EveryEntryRunsItsAction) {
  t.spawner.hang("/usr/bin/open");  // the folder window stays open: waiting for it would never return
  run({choose("Server: Offline"), choose("Open Ketrona"), choose("Check server status"), choose("Check for updates"),
       choose("View logs"), choose_quit});
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"check_server", "open_panel", "check_server", "check_updates"}));
  ASSERT_EQ(t.spawner.requests().size(), 1u);
  EXPECT_EQ(t.spawner.requests()[0].argv,
            (std::vector<std::string>{"/usr/bin/open", t.settings.data_directory.string()}));
}

TEST_F(TrayMenu, TheStatusLineFollowsTheServerOnlyWhenTheMenuIsBuilt) {
  std::vector<std::string> seen;
  const auto look = [&](FakeStatusItem& item) { seen.push_back(item.last_build().front().text); };
  run({look, [&](FakeStatusItem&) { t.state.server_online = true; },  // the poller reached the service
       look, [](FakeStatusItem& item) { item.update_menu(); },        // a server check refreshes the menu
       look, [&](FakeStatusItem&) { t.state.server_online = false; },
       choose("Check for updates"),  // any action rebuilds
       look, choose_quit});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Server: Offline", "Server: Offline", "Server: Online", "Server: Offline"}));
}

TEST_F(TrayMenu, TheStartAtLoginMarkFollowsTheFile) {
  std::vector<bool> marks;
  const auto look = [&](FakeStatusItem& item) { marks.push_back(*item.last_build()[5].checked); };
  run({look, choose("Start at login"), look,
       [&](FakeStatusItem& item) {
         std::filesystem::remove(t.settings.login_item_file);  // by hand, while the launcher runs
         item.update_menu();
       },
       look, choose("Start at login"), look, choose("Start at login"), look, choose_quit});
  EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(TrayMenu, QuitEndsTheLoopSilentlyAndTheItemStaysRecorded) {
  run({choose_quit, [](FakeStatusItem&) { ADD_FAILURE() << "the loop went on after Quit"; }});
  EXPECT_TRUE(factory.item->ran_to_stop());
  EXPECT_EQ(t.state.tray.load(), factory.item);
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Menu-bar item started."}));
}

// A stop signal ends the tray as Quit does, whenever it comes: while the launcher waits for a tray
// host, while the item is being made (before its loop has started), or while the menu runs. Nothing
// but the request ends any of these (the wait for a host is bound at an hour here), so one that went
// astray shows.
TEST(TrayShutdownRequest, EndsTheTrayAtAnyMoment) {
  enum class Moment { kWaitingForAHost, kMakingTheItem, kMenuRunning };
  const struct {
    const char* name;
    Moment moment;
    std::vector<std::string> log;
  } cases[] = {
      {"waiting for a host", Moment::kWaitingForAHost, {}},
      {"making the item", Moment::kMakingTheItem, {"[INFO] Menu-bar item started."}},
      {"menu running", Moment::kMenuRunning, {"[INFO] Menu-bar item started."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLauncher t;
    t.settings.tray_host_wait = std::chrono::hours(1);
    FakeStatusItemFactory factory;
    std::thread signal_thread;
    const auto signal = [&] { signal_thread = std::thread([&] { t.state.shutdown.request(); }); };
    if (c.moment == Moment::kWaitingForAHost) {
      factory.host_is_there = [&] {
        if (!signal_thread.joinable()) signal();
        return false;
      };
    }
    if (c.moment == Moment::kMakingTheItem) {
      factory.create_failure = [&] {
        signal();
        signal_thread.join();  // the request is in before the item exists
      };
    }
    factory.script = {[&](FakeStatusItem&) {
                        if (c.moment == Moment::kMenuRunning) signal();
                      },
                      [&](FakeStatusItem&) {
                        if (c.moment != Moment::kMenuRunning) ADD_FAILURE() << "the menu ran";
                      }};
    RecordedActions actions;
    run_tray(t.ctx, factory, actions.bind());
    if (signal_thread.joinable()) signal_thread.join();

    EXPECT_EQ(t.log_lines(), c.log);
    EXPECT_EQ(factory.item != nullptr, c.moment != Moment::kWaitingForAHost);
    if (factory.item) {
      EXPECT_TRUE(factory.item->ran_to_stop());
      EXPECT_EQ(factory.item->builds().empty(), c.moment == Moment::kMakingTheItem) << "shown only once it ran";
    }
  }
}

TEST_F(TrayMenu, QuitAndViewLogsStaySilentWhenTheyCannotWork) {
  quit(t.ctx);  // no item yet
  t.spawner.fail_to_start("/usr/bin/open");
  view_logs(t.ctx);
  EXPECT_TRUE(t.log_lines().empty());
}

// At login the panel often starts after the launcher: the item is made once its host has come.
TEST(TrayHost, AHostThatComesLateIsWaitedFor) {
  TestLauncher t;
  FakeStatusItemFactory factory;
  factory.host_is_there = [&] { return factory.host_asks > 3; };
  factory.script = {choose_quit};
  RecordedActions actions;
  run_tray(t.ctx, factory, actions.bind());

  EXPECT_EQ(factory.host_asks, 4);
  ASSERT_TRUE(factory.item);
  EXPECT_TRUE(factory.item->ran_to_stop());
  EXPECT_EQ(t.log_lines(), (std::vector<std::string>{"[INFO] Menu-bar item started."}));
}

// A host that does not come within the bound, or a session that can never have one, ends in the failure
// path as it always has; only the first is waited for.
TEST(TrayHost, WithoutOneTheFailurePathFollows) {
  const struct {
    const char* name;
    std::function<bool()> host_is_there;
    std::string log;
    bool waited;
  } cases[] = {
      {"none comes", [] { return false; },
       "[WARN] Menu bar unavailable (no system tray available); waiting on browser instead.", true},
      {"no display", []() -> bool { throw std::runtime_error("no display"); },
       "[WARN] Menu bar unavailable (no display); waiting on browser instead.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLauncher t;
    t.settings.tray_host_wait = std::chrono::milliseconds(300);
    FakeStatusItemFactory factory;
    factory.host_is_there = c.host_is_there;
    // What the toolkit says when asked to make an item without a host.
    factory.create_failure = [] { throw std::runtime_error("no system tray available"); };
    RecordedActions actions;
    run_tray(t.ctx, factory, actions.bind());

    EXPECT_EQ(t.log_lines(), std::vector<std::string>{c.log});
    EXPECT_EQ(factory.host_asks > 1, c.waited) << factory.host_asks << " asks";
    EXPECT_EQ(t.state.tray.load(), nullptr);
  }
}

// A browser child that counts the waits on it.
class WatchedBrowser final : public ChildProcess {
 public:
  explicit WatchedBrowser(bool wait_fails) : wait_fails_(wait_fails) {}
  [[nodiscard]] bool running() const override { return true; }
  int wait() override {
    ++waits;
    if (wait_fails_) throw std::runtime_error("wait failed");
    return 0;
  }
  bool wait_for(std::chrono::milliseconds) override { return true; }
  void terminate() override {}
  void kill() override {}
  int waits = 0;

 private:
  bool wait_fails_;
};

TEST(TrayUnavailable, LogsOneWarningThenWaitsForTheBrowserIfThereIsOne) {
  const struct {
    const char* name;
    std::function<void()> create_failure;
    const char* run_failure;
    std::vector<std::string> log;
  } cases[] = {
      {"no tray host",
       [] { throw std::runtime_error("no system tray available"); },
       nullptr,
       {"[WARN] Menu bar unavailable (no system tray available); waiting on browser instead."}},
      {"a failure without text",
       [] { throw 42; },
       nullptr,
       {"[WARN] Menu bar unavailable (); waiting on browser instead."}},
      {"the loop cannot run",
       nullptr,
       "event loop broke",
       {"[INFO] Menu-bar item started.",
        "[WARN] Menu bar unavailable (event loop broke); waiting on browser instead."}},
  };
  for (const auto& c : cases) {
    for (const int browser : {0, 1, 2}) {  // none, one that ends, one whose wait fails
      SCOPED_TRACE(std::string(c.name) + ", browser " + std::to_string(browser));
      TestLauncher t;
      FakeStatusItemFactory factory;
      factory.create_failure = c.create_failure;
      factory.run_failure = c.run_failure;
      const auto child = browser == 0 ? nullptr : std::make_shared<WatchedBrowser>(browser == 2);
      t.state.browser_process.store(child);

      RecordedActions actions;
      run_tray(t.ctx, factory, actions.bind());

      EXPECT_EQ(t.log_lines(), c.log);
      if (child) {
        EXPECT_EQ(child->waits, 1);
      }
      EXPECT_EQ(t.state.tray.load() != nullptr, c.run_failure != nullptr) << "stored once created, never cleared";
    }
  }
}

TEST(TrayUnavailable, AShutdownRequestEndsTheWaitOnTheBrowser) {
  TestLauncher t;
  FakeStatusItemFactory factory;
  factory.create_failure = [] { throw std::runtime_error("no display"); };
  const auto browser = std::make_shared<testing::FakeChild>(testing::FakeChild::Behaviour::kHangs, 0);
  t.state.browser_process.store(browser);
  std::thread requester([&] { t.state.shutdown.request(); });
  RecordedActions actions;
  run_tray(t.ctx, factory, actions.bind());
  requester.join();
  EXPECT_TRUE(browser->running()) << "left for the shutdown to end";
  browser->finish();
}

}  // namespace
}  // namespace ketrona
