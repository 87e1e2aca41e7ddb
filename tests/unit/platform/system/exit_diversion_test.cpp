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

TEST_F(ExitDiversionDeathTest, AnExitWhileOneLivesRunsItBeforeAnyExitHandler) {
  EXPECT_EXIT(
      {
        register_an_exit_handler();
        const ExitDiversion diverted(end_diverted);
        std::exit(1);
      },
      ::testing::ExitedWithCode(7), "^diverted$");
}

TEST_F(ExitDiversionDeathTest, OnceItIsGoneOrWithNothingToRunAnExitIsOrdinary) {
  EXPECT_EXIT(
      {
        register_an_exit_handler();
        { const ExitDiversion diverted(end_diverted); }
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^an exit handler ran$");
  EXPECT_EXIT(
      {
        const ExitDiversion nothing({});
        std::exit(4);
      },
      ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace ketrona
