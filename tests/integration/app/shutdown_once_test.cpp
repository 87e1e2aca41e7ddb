// The shutdown after the tray runs once, whichever way to it comes first: the loop's end (Quit, a stop
// signal) on the main thread, or the display's loss, inside an exit() that the toolkit calls on another
// thread just as the loop ends. Each case in a process of its own; what it shows goes to standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/startup_sequence.h"
#include "platform/system/exit_diversion.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;

// Room for the other thread to run a shutdown of its own, were it let.
constexpr auto kRoomForTheOther = 200ms;

class ShutdownOnceDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::atomic<bool> display_lost{false};
std::atomic<bool> window_ending{false};
std::atomic<bool> loop_ended{false};

// The toolkit finding its display gone, on a thread of its own, while the loop's diversion is still set.
void lose_the_display() {
  divert_exits_to(shut_down_after_losing_the_display);
  std::thread([] {
    display_lost = true;
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): the one exit of this process
  }).detach();
}

void wait_for(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::yield();
}

// The app window, whose ending is the shutdown's first step: held until the loop has ended as well.
class HeldWindow final : public ChildProcess {
 public:
  [[nodiscard]] bool running() const override { return true; }
  int wait() override { return 0; }
  bool wait_for(std::chrono::milliseconds /*deadline*/) override { return false; }
  void terminate() override {
    std::fputs("window ended, ", stderr);
    window_ending = true;
    ::ketrona::wait_for(loop_ended);
    std::this_thread::sleep_for(kRoomForTheOther);
  }
  void kill() override {}
};

TEST_F(ShutdownOnceDeathTest, AnExitWhileQuitsShutdownStartsTheInstallerWaitsForIt) {
  EXPECT_EXIT(
      {
        testing::TestLauncher t;
        StartupSteps steps;
        steps.run_tray = [] {};  // the user chose Quit
        steps.run_pending_update = [&t] {
          lose_the_display();
          wait_for(display_lost);
          std::this_thread::sleep_for(kRoomForTheOther);
          const auto lines = t.log_lines();
          std::fprintf(stderr, "installer started after %d exiting line(s)",
                       static_cast<int>(std::ranges::count(lines, "[INFO] Launcher exiting.")));
        };
        run_startup_sequence(t.ctx, steps);
      },
      ::testing::ExitedWithCode(0), "^installer started after 1 exiting line\\(s\\)$");
}

TEST_F(ShutdownOnceDeathTest, QuitWhileTheDisplaysShutdownRunsWaitsForIt) {
  EXPECT_EXIT(
      {
        testing::TestLauncher t;
        t.state.browser_process.store(std::make_shared<HeldWindow>());
        StartupSteps steps;
        steps.run_tray = [] {
          lose_the_display();
          wait_for(window_ending);
          loop_ended = true;  // the user chose Quit
        };
        steps.run_pending_update = [] { std::fputs("installer started, ", stderr); };
        run_startup_sequence(t.ctx, steps);
      },
      ::testing::ExitedWithCode(0), "^window ended, $");
}

}  // namespace
}  // namespace ketrona
