// The look for a tray host, in this process, on a virtual X display with a session bus of its own,
// while the StatusNotifierItem watcher or the X server does not answer: each look ends within a moment,
// where it waited for the bus's time-out, or for as long as the X server hung.
#include "platform/desktop/qt/tray_host.h"

#include <gtest/gtest.h>

#include <QtDBus/QDBusConnection>
#include <QtWidgets/QApplication>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "desktop/tray_x_session.h"

namespace ketrona::testing {
namespace {

// Well past what a look may take when nothing answers (a few waits of 30 ms), well short of what it took.
constexpr auto kLookBound = 1s;

class TrayHostLook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!missing_programs({"Xvfb", "trayer", "dbus-daemon"}).empty()) return;
    session_ = new XSession(true);  // trayer: an XEmbed tray from the start
    const auto socket = session_->scratch() / "bus";
    bus_address_ = "unix:path=" + socket.string();
    bus_ = new TestProcess({"dbus-daemon", "--session", "--nofork", "--address=" + bus_address_}, {},
                           session_->scratch() / "bus.log");
    if (!eventually([&] { return std::filesystem::exists(socket); }, 15s)) return;
    ::setenv("DISPLAY", session_->display().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
    std::filesystem::permissions(session_->scratch(), std::filesystem::perms::owner_all);  // as Qt wants it
    ::setenv("XDG_RUNTIME_DIR", session_->scratch().c_str(), 1);
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    // Qt keeps argc and argv for the application's lifetime, which is the process's.
    static int argc = 3;
    static std::array<char*, 4> argv{const_cast<char*>("tray-host-test"), const_cast<char*>("-platform"),
                                     const_cast<char*>("xcb"), nullptr};
    new QApplication(argc, argv.data());
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete session_;
  }

  void SetUp() override {
    if (!ready_)
      GTEST_SKIP() << "not installed or not started: " << missing_programs({"Xvfb", "trayer", "dbus-daemon"});
  }

  // How long one look takes.
  static std::chrono::steady_clock::duration look(TrayHostWatch& host) {
    const auto started = std::chrono::steady_clock::now();
    host.ready();
    return std::chrono::steady_clock::now() - started;
  }

  static inline XSession* session_ = nullptr;
  static inline TestProcess* bus_ = nullptr;
  static inline std::string bus_address_;
  static inline bool ready_ = false;
};

TEST_F(TrayHostLook, AWatcherOrAnXServerThatDoesNotAnswerHoldsALookOnlyAMoment) {
  const UserEnvironment env = read_user_environment();
  TrayHostWatch host(env);
  ASSERT_TRUE(host.ready()) << "trayer's tray, there from the start";

  // A watcher that takes questions and never answers: its object lives on this thread, which the look
  // holds.
  QDBusConnection watcher = QDBusConnection::connectToBus(QString::fromStdString(bus_address_), "hung-watcher");
  ASSERT_TRUE(watcher.registerService("org.kde.StatusNotifierWatcher"));
  QObject silent;
  ASSERT_TRUE(watcher.registerObject("/StatusNotifierWatcher", &silent, QDBusConnection::ExportAllProperties));
  EXPECT_LT(look(host), kLookBound);
  QDBusConnection::disconnectFromBus("hung-watcher");

  // An X server that has hung; let go after a while in any case, so that a look without a bound ends.
  session_->freeze_server();
  std::promise<void> looked;
  auto thaw = std::async(std::launch::async, [done = looked.get_future()] {
    done.wait_for(10s);
    session_->thaw_server();
  });
  EXPECT_LT(look(host), kLookBound);
  looked.set_value();
  thaw.wait();
  // The answer that came too late is dropped, and the next looks find the tray again.
  EXPECT_TRUE(eventually([&] { return host.ready(); }, 10s));
}

}  // namespace
}  // namespace ketrona::testing
