#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/system/process.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::process_exists;
using testing::read_file;
using testing::TempDir;

std::optional<std::string> output_of_shell(const std::string& script, std::chrono::milliseconds bound = 10s,
                                           std::size_t max_bytes = 1024) {
  return program_output({"/bin/sh", "-c", script}, bound, max_bytes);
}

TEST(ProgramOutput, IsWhatTheProgramWroteWhenItEndsWell) {
  EXPECT_EQ(output_of_shell("printf 'a\\0b'"), std::string("a\0b", 3));
  EXPECT_EQ(output_of_shell("true"), "");
  EXPECT_EQ(output_of_shell("printf %1024s x"), std::string(1023, ' ') + "x");
}

TEST(ProgramOutput, IsNoneForAProgramThatFailsCannotStartOrSaysTooMuch) {
  EXPECT_EQ(output_of_shell("echo partial; exit 3"), std::nullopt);
  EXPECT_EQ(output_of_shell("kill -TERM $$"), std::nullopt);
  EXPECT_EQ(program_output({"/nonexistent/program"}, 10s, 1024), std::nullopt);
  EXPECT_EQ(program_output({}, 10s, 1024), std::nullopt);
  EXPECT_EQ(output_of_shell("printf %1025s x"), std::nullopt);
}

TEST(ProgramOutput, EndsAProgramAndWhatItStartedAtTheBound) {
  TempDir dir;
  const auto pids = dir.path() / "pids";
  const auto started = std::chrono::steady_clock::now();
  // A program that starts another and then stays silent, as a question to a stalled server does.
  EXPECT_EQ(output_of_shell("sleep 30 & echo $$ $! > '" + pids.string() + "'; wait", 500ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  std::istringstream numbers(read_file(pids));
  pid_t program = 0, started_by_it = 0;
  ASSERT_TRUE(numbers >> program >> started_by_it);
  EXPECT_FALSE(process_exists(program)) << "killed and reaped before it returns";
  for (int i = 0; i < 500 && process_exists(started_by_it); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_exists(started_by_it)) << "what it started went with it";
}

TEST(ProgramOutput, LeavesNothingRunningThatTheProgramLeftBehind) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The program ends well, but what it started still runs, with its output elsewhere.
  EXPECT_EQ(output_of_shell("sleep 30 > /dev/null & echo $! > '" + pid_file.string() + "'; echo done"), "done\n");
  const pid_t left = std::stoi(read_file(pid_file));
  for (int i = 0; i < 500 && process_exists(left); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_exists(left));
}

}  // namespace
}  // namespace ketrona
