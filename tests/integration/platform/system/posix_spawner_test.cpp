#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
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

SpawnRequest shell(const std::string& script, std::vector<std::string> args = {}) {
  SpawnRequest r{{"/bin/sh", "-c", script}};
  for (auto& a : args) r.argv.push_back(std::move(a));
  return r;
}

// Polls, within a bounded time, until the pid has left the process table (no zombie either).
bool vanishes(pid_t pid) {
  for (int i = 0; i < 500 && process_exists(pid); ++i) std::this_thread::sleep_for(10ms);
  return !process_exists(pid);
}

TEST(PosixSpawner, ReportsExitCodesAndSignals) {
  struct Case {
    SpawnRequest request;
    int status;
  };
  // By their full paths (in /bin on Linux, /usr/bin on macOS), and by name on the search path.
  const std::vector<Case> cases = {
      {{{testing::installed("true")}}, 0},          {{{testing::installed("false")}}, 1},
      {{{"true"}, ChildOutput::kInherit, true}, 0}, {shell("exit 7"), 7},
      {shell("kill -TERM $$"), 128 + SIGTERM},
  };
  PosixSpawner spawner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.argv.back());
    auto child = spawner.start(c.request);
    EXPECT_EQ(child->wait(), c.status);
    EXPECT_FALSE(child->running());
    EXPECT_EQ(child->wait(), c.status) << "a second wait gives the same status";
  }
}

TEST(PosixSpawner, ThrowsWhenTheProgramCannotStart) {
  TempDir dir;
  const std::vector<SpawnRequest> cases = {
      {{(dir.path() / "missing").string()}},
      {{dir.path().string()}},  // a directory
      {{"no-such-program-anywhere"}, ChildOutput::kInherit, true},
      {{}},
  };
  PosixSpawner spawner;
  for (const auto& request : cases) {
    SCOPED_TRACE(request.argv.empty() ? "empty argv" : request.argv.front());
    EXPECT_THROW(spawner.start(request), SpawnError);
  }
}

TEST(PosixSpawner, TerminateEndsARunningChildAndIsHarmlessAfterwards) {
  PosixSpawner spawner;
  auto child = spawner.start({{"/bin/sleep", "30"}});
  EXPECT_TRUE(child->running());
  EXPECT_FALSE(child->wait_for(20ms));
  child->terminate();
  EXPECT_TRUE(child->wait_for(10s));
  EXPECT_EQ(child->wait(), 128 + SIGTERM);
  child->terminate();
  child->kill();
  EXPECT_EQ(child->wait(), 128 + SIGTERM);
}

TEST(PosixSpawner, RunKillsTheChildAtTheDeadline) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  PosixSpawner spawner;
  const auto outcome = spawner.run(shell("echo $$ > \"$0\"; exec /bin/sleep 30", {pid_file.string()}), 300ms);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::kTimedOut);
  const pid_t pid = std::stoi(read_file(pid_file));
  EXPECT_FALSE(process_exists(pid)) << "killed and reaped before run returns";
}

TEST(PosixSpawner, RunReportsTheStatusOfAChildThatEndsInTime) {
  PosixSpawner spawner;
  const auto in_time = spawner.run(shell("exit 3"), 10s);
  EXPECT_EQ(in_time.kind, RunOutcome::Kind::kExited);
  EXPECT_EQ(in_time.exit_status, 3);
  const auto unbounded = spawner.run({{testing::installed("false")}}, std::nullopt);
  EXPECT_EQ(unbounded.kind, RunOutcome::Kind::kExited);
  EXPECT_EQ(unbounded.exit_status, 1);
  EXPECT_THROW(spawner.run({{"/nonexistent/program"}}, 1s), SpawnError);
}

TEST(PosixSpawner, ChildrenWhoseHandlesAreDroppedLeaveNoZombie) {
  TempDir dir;
  PosixSpawner spawner;
  std::vector<std::filesystem::path> pid_files;
  for (int i = 0; i < 5; ++i) {
    pid_files.push_back(dir.path() / ("pid" + std::to_string(i)));
    spawner.start(shell("echo $$ > \"$0\"", {pid_files.back().string()}));  // handle dropped at once
  }
  for (const auto& file : pid_files) {
    std::string text;
    for (int i = 0; i < 500 && (text = read_file(file)).empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(vanishes(std::stoi(text))) << file;
  }
}

TEST(PosixSpawner, ChildSeesOnlyStandardDescriptors) {
  // A listening socket made without close-on-exec, as a careless library might leave one.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);

  // Whether the child has each descriptor open, asked by duplicating it, as every shell can.
  TempDir dir;
  const auto report = dir.path() / "fds";
  const std::string probe =
      "for fd in 2 $1; do if (: >&$fd) 2>/dev/null; then echo \"$fd open\"; "
      "else echo \"$fd closed\"; fi; done > \"$0\"";
  PosixSpawner spawner;
  spawner.start(shell(probe, {report.string(), std::to_string(sock)}))->wait();
  ::close(sock);

  EXPECT_EQ(read_file(report), "2 open\n" + std::to_string(sock) + " closed\n");
}

// Another process's descriptors are read from /proc, which is Linux's.
#ifdef __linux__
TEST(PosixSpawner, OutputGoesToTheNullDeviceWhenAsked) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The shell applies redirections to itself, so the child is looked at from outside once it has
  // become the sleeper.
  SpawnRequest request = shell("echo $$ > \"$0\"; exec /bin/sleep 30", {pid_file.string()});
  request.output = ChildOutput::kNullDevice;
  PosixSpawner spawner;
  auto child = spawner.start(request);
  std::string pid, comm;
  for (int i = 0; i < 500 && comm != "sleep\n"; ++i) {
    std::this_thread::sleep_for(10ms);
    if (pid.empty()) pid = read_file(pid_file);
    if (!pid.empty()) comm = read_file("/proc/" + std::to_string(std::stoi(pid)) + "/comm");
  }
  ASSERT_EQ(comm, "sleep\n");
  const std::filesystem::path fds = "/proc/" + std::to_string(std::stoi(pid)) + "/fd";
  EXPECT_EQ(std::filesystem::read_symlink(fds / "1"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(fds / "2"), "/dev/null");
  child->kill();
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
}
#endif

TEST(PosixSpawner, ChildInheritsTheEnvironment) {
  TempDir dir;
  const auto report = dir.path() / "report";
  ::setenv("KETRONA_SPAWN_PROBE", "inherited value", 1);
  PosixSpawner spawner;
  auto child = spawner.start(shell("printf %s \"$KETRONA_SPAWN_PROBE\" > \"$0\"", {report.string()}));
  ::unsetenv("KETRONA_SPAWN_PROBE");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(read_file(report), "inherited value");
}

}  // namespace
}  // namespace ketrona
