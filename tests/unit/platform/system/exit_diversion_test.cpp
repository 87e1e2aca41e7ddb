#include "platform/system/exit_diversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ketrona {
namespace {

// Each case in a process of its own, started afresh: what the process registered before the first
// diversion is what a diversion must keep from running.
class ExitDiversionDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void end_diverted() {
  std::fputs("diverted", stderr);
  std::_Exit(7);
}

// What a library's exit() would tear down under the launcher's running threads.
void register_an_exit_handler() {
  std::atexit([] { std::fputs("an exit handler ran", stderr); });
}

struct NotedAtItsEnd {
  NotedAtItsEnd() = default;
  NotedAtItsEnd(const NotedAtItsEnd&) = delete;
  NotedAtItsEnd& operator=(const NotedAtItsEnd&) = delete;
  ~NotedAtItsEnd() { std::fputs("thread_local, ", stderr); }
};

TEST_F(ExitDiversionDeathTest, AnExitWhileDivertedEndsBeforeTheHandlersRegisteredEarlier) {
  EXPECT_EXIT(
      {
        register_an_exit_handler();
        divert_exits_to(end_diverted);
        std::exit(1);
      },
      ::testing::ExitedWithCode(7), "^diverted$");
}

// All that glibc promises: the exiting thread's thread_local objects and whatever registered a handler
// after the diversion are gone first.
TEST_F(ExitDiversionDeathTest, TheExitingThreadsThreadLocalsAndLaterHandlersGoFirst) {
  EXPECT_EXIT(
      {
        divert_exits_to(end_diverted);
        std::atexit([] { std::fputs("later handler, ", stderr); });
        thread_local const NotedAtItsEnd noted;
        std::exit(1);
      },
      ::testing::ExitedWithCode(7), "^thread_local, later handler, diverted$");
}

TEST_F(ExitDiversionDeathTest, ClearedOrReturningTheExitGoesOnAsUsual) {
  EXPECT_EXIT(
      {
        register_an_exit_handler();
        divert_exits_to(end_diverted);
        divert_exits_to(nullptr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^an exit handler ran$");
  EXPECT_EXIT(
      {
        register_an_exit_handler();
        divert_exits_to([] { std::fputs("looked, ", stderr); });
        std::exit(4);
      },
      ::testing::ExitedWithCode(4), "^looked, an exit handler ran$");
}

}  // namespace
}  // namespace ketrona
