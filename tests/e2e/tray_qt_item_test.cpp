// The Qt status item itself, in this process, docked in a real tray host on a virtual X display.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "desktop/tray_x_session.h"
#include "platform/desktop/qt/qt_status_item.h"

namespace ketrona::testing {
namespace {

// Qt allows one application object per process, bound to one display: one session for all the tests.
class QtStatusItemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!missing_programs({"Xvfb", "trayer"}).empty()) return;
    session_ = new XSession(true);
    ::setenv("DISPLAY", session_->display().c_str(), 1);
    std::filesystem::permissions(session_->scratch(), std::filesystem::perms::owner_all);  // as Qt wants it
    ::setenv("XDG_RUNTIME_DIR", session_->scratch().c_str(), 1);
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    // No session bus, and none started for the display on the toolkit's behalf (autolaunch).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (session_->scratch() / "no-bus").string()).c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    if (session_ == nullptr) GTEST_SKIP() << "not installed: " << missing_programs({"Xvfb", "trayer"});
    env_ = read_user_environment();  // the display the suite set up
    factory_ = make_status_item_factory(profile_, env_, spawner_);
  }

  std::shared_ptr<QtStatusItem> create(MenuDescription menu) {
    auto item = factory_->create({.identifier = "Ketrona",
                                  .image = solid_image(64, 64, {0, 229, 255, 255}),
                                  .title = "Ketrona \u2014 ECU Tuning",
                                  .menu = std::move(menu)});
    return std::dynamic_pointer_cast<QtStatusItem>(item);
  }

  // Runs the item's loop and plays `steps` on the main thread, 50 ms apart so that queued work lands
  // in between. The last step is expected to stop the loop; after 10 s the test gives up.
  static void run_playing(QtStatusItem& item, std::vector<std::function<void()>> steps) {
    std::size_t next = 0;
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
      if (next < steps.size()) steps[next++]();
    });
    player.start(50);
    bool gave_up = false;
    QTimer::singleShot(10000, &player, [&] {
      gave_up = true;
      item.stop();
    });
    item.run();
    EXPECT_FALSE(gave_up) << "the loop did not stop";
  }

  static QAction* entry(const QtStatusItem& item, const QString& text) {
    for (QAction* action : item.menu().actions()) {
      if (action->text() == text) return action;
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
  }

  static inline XSession* session_ = nullptr;
  OsProfile profile_ = linux_profile();
  UserEnvironment env_;
  RecordingSpawner spawner_;
  std::unique_ptr<StatusItemFactory> factory_;
};

TEST_F(QtStatusItemTest, ShowsTheMenuAsDescribedWithTheDefaultInBold) {
  bool mark = true;
  auto item = create({MenuSeparator{}, MenuEntry{.text = "Open", .is_default = true}, MenuSeparator{}, MenuSeparator{},
                      MenuEntry{.text = "Marked", .checked = [&] { return mark; }},
                      MenuEntry{.text = "Unmarked", .checked = false}, MenuEntry{.text = "Off", .enabled = false},
                      MenuEntry{.text = "R&D"}, MenuSeparator{}});
  QStringList shown;
  run_playing(*item, {[&] {
                        EXPECT_TRUE(item->tray_icon().isVisible());
                        for (const QAction* a : item->menu().actions())
                          shown << (a->isSeparator() ? "-" : a->iconText());
                        const QAction* open = entry(*item, "Open");
                        EXPECT_TRUE(open->font().bold());
                        EXPECT_EQ(item->menu().defaultAction(), open);
                        EXPECT_FALSE(open->isCheckable());
                        EXPECT_TRUE(entry(*item, "Marked")->isChecked());
                        EXPECT_TRUE(entry(*item, "Unmarked")->isCheckable());
                        EXPECT_FALSE(entry(*item, "Unmarked")->isChecked());
                        EXPECT_FALSE(entry(*item, "Off")->isEnabled());
                        EXPECT_FALSE(entry(*item, "Marked")->font().bold());
                      },
                      [&] { item->stop(); }});
  EXPECT_EQ(shown.join("|").toStdString(), "Open|-|Marked|Unmarked|Off|R&D");
  EXPECT_EQ(item->tray_icon().toolTip().toStdString(), "Ketrona \u2014 ECU Tuning");
  const auto sizes = item->tray_icon().icon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(22, 22))) << "one resampled pixmap per bar size";
  EXPECT_FALSE(item->tray_icon().isVisible()) << "the item leaves the tray when the loop ends";
}

TEST_F(QtStatusItemTest, ActionsRunOnTheMainThreadThenTheMenuIsRebuilt) {
  const auto main_thread = std::this_thread::get_id();
  int builds = 0;
  std::vector<std::string> ran;
  std::shared_ptr<QtStatusItem> item;
  item = create({MenuEntry{.text = [&] { return "Built " + std::to_string(++builds); }},
                 MenuEntry{.text = "Work",
                           .action =
                               [&] {
                                 EXPECT_EQ(std::this_thread::get_id(), main_thread);
                                 ran.push_back("work");
                               }},
                 MenuEntry{.text = "Fail", .action = [&] { throw std::runtime_error("broken action"); }},
                 MenuEntry{.text = "Quit", .action = [&] {
                             ran.push_back("quit");
                             item->stop();
                           }}});
  std::vector<std::string> first_line;
  const auto look = [&] { first_line.push_back(item->menu().actions().front()->text().toStdString()); };
  run_playing(*item, {look, [&] { entry(*item, "Work")->trigger(); }, look, [&] { entry(*item, "Fail")->trigger(); },
                      look, [&] { entry(*item, "Quit")->trigger(); }, [&] { ran.push_back("after quit"); }});
  EXPECT_EQ(ran, (std::vector<std::string>{"work", "quit"}));
  EXPECT_EQ(first_line, (std::vector<std::string>{"Built 1", "Built 2", "Built 3"}))
      << "rebuilt after each action, a failing one included";
}

TEST_F(QtStatusItemTest, UpdateMenuFromAnotherThreadRebuildsOnTheMainThread) {
  const auto main_thread = std::this_thread::get_id();
  std::atomic<bool> online{false};
  std::vector<std::thread::id> built_on;
  auto item = create({MenuEntry{.text = [&] {
    built_on.push_back(std::this_thread::get_id());
    return std::string(online ? "Server: Online" : "Server: Offline");
  }}});
  std::string before, after;
  run_playing(*item, {[&] {
                        before = item->menu().actions().front()->text().toStdString();
                        std::thread([&] {
                          online = true;
                          item->update_menu();
                        }).join();
                      },
                      [&] { after = item->menu().actions().front()->text().toStdString(); }, [&] { item->stop(); }});
  EXPECT_EQ(before, "Server: Offline");
  EXPECT_EQ(after, "Server: Online");
  for (const auto id : built_on) EXPECT_EQ(id, main_thread);
}

// A stop signal may come while the item is being made, before its loop has started: from the main
// thread or any other, the loop it meant to end ends at once, having shown nothing.
TEST_F(QtStatusItemTest, AStopThatComesBeforeTheLoopEndsItAtOnce) {
  for (const bool from_main_thread : {true, false}) {
    SCOPED_TRACE(from_main_thread ? "from the main thread" : "from another thread");
    auto item = create({MenuEntry{.text = "Quit"}});
    if (from_main_thread) {
      item->stop();
    } else {
      std::thread([&] { item->stop(); }).join();
    }
    run_playing(*item, {[] { ADD_FAILURE() << "the loop ran"; }});
    EXPECT_TRUE(item->menu().actions().isEmpty()) << "the menu was built";
    EXPECT_FALSE(item->tray_icon().isVisible());
    item->stop();  // after the loop: nothing happens
  }
}

// The suite has no session bus, so no notification server: the notification goes to the profile's tool.
TEST_F(QtStatusItemTest, WithoutANotificationServerNotifyRunsTheProfilesTool) {
  auto item = create({MenuEntry{.text = "Quit"}});
  item->notify("Server is online.", "Ketrona", {});
  EXPECT_EQ(spawner_.argvs().back(),
            (std::vector<std::string>{"notify-send", "--app-name=Ketrona", "--", "Ketrona", "Server is online."}));
  spawner_.exit_with("notify-send", 1);
  EXPECT_THROW(item->notify("m", "t", [] {}), std::runtime_error);
}

}  // namespace
}  // namespace ketrona::testing
