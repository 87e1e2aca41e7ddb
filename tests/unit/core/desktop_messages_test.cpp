#include "core/desktop_messages.h"

#include <gtest/gtest.h>

#include "support/fake_status_item.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::FakeStatusItem;
using testing::TestLauncher;
using Argv = std::vector<std::string>;
using testing::on;

const std::string kDialogEnding = " buttons {\"OK\"} default button \"OK\" with icon note";

TestLauncher linux_launcher() { return TestLauncher(on(linux_profile())); }

TEST(Alert, RunsOsascriptWithTheDialogScriptAndWaitsUpTo120Seconds) {
  struct Case {
    std::string title, body, script;
  };
  const std::vector<Case> cases = {
      {"Ketrona \xE2\x80\x94 Device Error", "Unable to identify this device.\n\nPlease contact support.",
       "display dialog \"Unable to identify this device.\n\nPlease contact support.\" with title \"Ketrona "
       "\xE2\x80\x94 Device Error\"" +
           kDialogEnding},
      {"T \"q\"", "a \"quoted\" word", "display dialog \"a 'quoted' word\" with title \"T 'q'\"" + kDialogEnding},
      {"back\\slash", "path C:\\x", "display dialog \"path C:\\\\x\" with title \"back\\\\slash\"" + kDialogEnding},
      {"Title", "ends in \\", "display dialog \"ends in \\\\\" with title \"Title\"" + kDialogEnding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TestLauncher t;
    alert(t.ctx, c.title, c.body);
    const auto requests = t.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, (Argv{"osascript", "-e", c.script}));
    EXPECT_TRUE(requests[0].search_path);
    EXPECT_EQ(requests[0].output, ChildOutput::kNullDevice);
    EXPECT_EQ(t.spawner.children().at(0)->last_deadline(), 120s);
    EXPECT_EQ(t.out.str(), "");
  }
}

TEST(Alert, PrintsTheUnescapedLineWhenNoDialogCanBeShown) {
  const std::string expected =
      "Ketrona \xE2\x80\x94 Device Error: Unable to identify this device.\n\nPlease contact support.\n";
  {
    SCOPED_TRACE("osascript cannot be started");
    TestLauncher t;
    t.spawner.fail_to_start("osascript");
    alert(t.ctx, kDeviceErrorTitle, kDeviceErrorBody);
    EXPECT_EQ(t.out.str(), expected);
  }
  {
    SCOPED_TRACE("nobody answers: killed at the deadline");
    TestLauncher t;
    t.spawner.hang("osascript");
    alert(t.ctx, kDeviceErrorTitle, kDeviceErrorBody);
    ASSERT_EQ(t.spawner.children().size(), 1u);
    const auto child = t.spawner.children()[0];
    EXPECT_EQ(child->last_deadline(), 120s);
    EXPECT_TRUE(child->killed());
    EXPECT_EQ(t.out.str(), expected);
  }
  {
    SCOPED_TRACE("quotes and backslashes are printed as given");
    TestLauncher t;
    t.spawner.fail_to_start("osascript");
    alert(t.ctx, "A \"b\"", "c\\d");
    EXPECT_EQ(t.out.str(), "A \"b\": c\\d\n");
  }
}

TEST(Alert, OnLinuxTriesZenityThenKdialogOnlyWithADisplay) {
  const Argv zenity = {"zenity", "--info", "--no-markup", "--title=-T \"x\"", "--text=<b>body</b>\nline"};
  const Argv kdialog = {"kdialog", "--title", "-T \"x\"", "--msgbox", "<b>body</b>\nline"};
  const std::string title = "-T \"x\"";
  const std::string body = "<b>body</b>\nline";
  {
    SCOPED_TRACE("zenity present");
    auto t = linux_launcher();
    alert(t.ctx, title, body);
    EXPECT_EQ(t.spawner.argvs(), std::vector<Argv>{zenity});
    EXPECT_EQ(t.spawner.children().at(0)->last_deadline(), 120s);
    EXPECT_EQ(t.out.str(), "");
  }
  {
    SCOPED_TRACE("only kdialog");
    auto t = linux_launcher();
    t.spawner.fail_to_start("zenity");
    alert(t.ctx, title, body);
    EXPECT_EQ(t.spawner.argvs(), (std::vector<Argv>{zenity, kdialog}));
    EXPECT_EQ(t.out.str(), "");
  }
  {
    SCOPED_TRACE("neither");
    auto t = linux_launcher();
    t.spawner.fail_to_start("zenity");
    t.spawner.fail_to_start("kdialog");
    alert(t.ctx, title, body);
    EXPECT_EQ(t.out.str(), title + ": " + body + "\n");
  }
  {
    SCOPED_TRACE("zenity hangs: kdialog is not tried");
    auto t = linux_launcher();
    t.spawner.hang("zenity");
    alert(t.ctx, title, body);
    EXPECT_EQ(t.spawner.argvs(), std::vector<Argv>{zenity});
    EXPECT_TRUE(t.spawner.children().at(0)->killed());
    EXPECT_EQ(t.out.str(), title + ": " + body + "\n");
  }
  {
    SCOPED_TRACE("no display");
    auto t = linux_launcher();
    t.env.has_display = false;
    alert(t.ctx, title, body);
    EXPECT_TRUE(t.spawner.argvs().empty());
    EXPECT_EQ(t.out.str(), title + ": " + body + "\n");
  }
}

TEST(Notify, RunsTheProfileToolWithTheWholeBodyAndWaitsUpTo10Seconds) {
  const std::string long_body(300, 'x');
  struct Case {
    OsProfile profile;
    std::string body, title;
    Argv argv;
  };
  const std::vector<Case> cases = {
      {macos_profile(),
       "Server is online.",
       "Ketrona",
       {"osascript", "-e", "display notification \"Server is online.\" with title \"Ketrona\""}},
      {macos_profile(),
       "say \"hi\" \\",
       "Q\"\\",
       {"osascript", "-e", "display notification \"say 'hi' \\\\\" with title \"Q'\\\\\""}},
      {macos_profile(),
       long_body,
       "Ketrona",
       {"osascript", "-e", "display notification \"" + long_body + "\" with title \"Ketrona\""}},
      {linux_profile(), "-body", "--title", {"notify-send", "--app-name=Ketrona", "--", "--title", "-body"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    TestLauncher t(on(c.profile));
    notify(t.ctx, c.body, c.title);
    const auto requests = t.spawner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].argv, c.argv);
    EXPECT_TRUE(requests[0].search_path);
    EXPECT_EQ(requests[0].output, ChildOutput::kNullDevice);
    EXPECT_EQ(t.spawner.children().at(0)->last_deadline(), 10s);
  }
}

TEST(Notify, UsesTheStatusItemWithTheFirst220Characters) {
  TestLauncher t;
  auto item = std::make_shared<FakeStatusItem>();
  t.state.tray.store(item);
  std::string body;
  for (int i = 0; i < 300; ++i) body += "\xC3\xA9";  // two bytes each: characters, not bytes, are counted
  notify(t.ctx, body);
  EXPECT_EQ(item->notifications(), (std::vector<FakeStatusItem::Notification>{{body.substr(0, 440), "Ketrona"}}));
  EXPECT_TRUE(t.spawner.argvs().empty());
}

// The status item's notification runs the caller's click; one without a click runs nothing.
TEST(Notify, HandsTheClickToTheStatusItem) {
  TestLauncher t;
  auto item = std::make_shared<FakeStatusItem>();
  t.state.tray.store(item);
  int opened = 0;
  notify(t.ctx, "Job done", "Ketrona", [&] { ++opened; });
  notify(t.ctx, "Server is online.");
  EXPECT_TRUE(item->click(0));
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(item->click(1));
  EXPECT_EQ(opened, 1);
}

TEST(Notify, FallsBackToTheToolWithTheWholeBodyWhenTheStatusItemFails) {
  TestLauncher t;
  auto item = std::make_shared<FakeStatusItem>();
  item->notify_fails = true;
  t.state.tray.store(item);
  const std::string body(300, 'b');
  notify(t.ctx, body, "Title");
  EXPECT_EQ(item->notifications().size(), 1u);
  EXPECT_EQ(t.spawner.argvs(),
            (std::vector<Argv>{{"osascript", "-e", "display notification \"" + body + "\" with title \"Title\""}}));
}

TEST(Notify, IgnoresEveryFailureOfTheTool) {
  {
    SCOPED_TRACE("cannot start");
    TestLauncher t;
    t.spawner.fail_to_start("osascript");
    notify(t.ctx, "body");
    EXPECT_EQ(t.out.str(), "");
  }
  {
    SCOPED_TRACE("hangs: killed at the deadline");
    TestLauncher t;
    t.spawner.hang("osascript");
    notify(t.ctx, "body");
    const auto child = t.spawner.children().at(0);
    EXPECT_EQ(child->last_deadline(), 10s);
    EXPECT_TRUE(child->killed());
    EXPECT_EQ(t.out.str(), "");
  }
}

}  // namespace
}  // namespace ketrona
