#include "platform/system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system/sockets.h"

extern char** environ;

namespace ketrona {
namespace {

// What the child's waiter thread and its handles share. The pid may be signalled only while `ended`
// is false under `mutex`: the waiter sets it before reaping, so a pid that the system may already
// have handed to another process is never signalled.
struct ChildRecord {
  explicit ChildRecord(pid_t child) : pid(child) {}
  const pid_t pid;
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = false;
  int status = 0;
};

// The exit code, or 128 + signal, as a shell reports it; -1 when the status was lost.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

void await_and_reap(const std::shared_ptr<ChildRecord>& child) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its pid stays reserved until it is marked ended. The status
  // is taken when it is reaped: macOS's waitid does not tell which signal ended a child.
  while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(child->mutex);
    child->ended = true;
    int wait_status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(child->pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    child->status = reaped == child->pid ? status_of(wait_status) : -1;
  }
  child->ended_changed.notify_all();
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(std::shared_ptr<ChildRecord> record) : record_(std::move(record)) {}

  [[nodiscard]] bool running() const override {
    std::lock_guard lock(record_->mutex);
    return !record_->ended;
  }

  int wait() override {
    std::unique_lock lock(record_->mutex);
    record_->ended_changed.wait(lock, [&] { return record_->ended; });
    return record_->status;
  }

  bool wait_for(std::chrono::milliseconds deadline) override {
    std::unique_lock lock(record_->mutex);
    return record_->ended_changed.wait_for(lock, deadline, [&] { return record_->ended; });
  }

  void terminate() override { send(SIGTERM); }
  void kill() override { send(SIGKILL); }

 private:
  void send(int signal) {
    std::lock_guard lock(record_->mutex);
    if (!record_->ended) ::kill(record_->pid, signal);
  }

  std::shared_ptr<ChildRecord> record_;
};

// How a child is set up beyond its argument vector.
struct SpawnShape {
  ChildOutput output = ChildOutput::kInherit;
  int output_to = -1;      // a descriptor that becomes the child's standard output, unless -1
  bool own_group = false;  // a process group of its own, which can be ended with all it started
};

// Owns the posix_spawn file actions and attributes for one start.
class SpawnSetup {
 public:
  explicit SpawnSetup(const SpawnShape& shape) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    short flags = 0;
    if (shape.output == ChildOutput::kNullDevice) {
      ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
    if (shape.output_to >= 0) ::posix_spawn_file_actions_adddup2(&actions_, shape.output_to, 1);
    if (shape.own_group) {
      ::posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    for (int fd = 0; fd <= 2; ++fd) ::posix_spawn_file_actions_addinherit_np(&actions_, fd);
#elif defined(__GLIBC__)
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#else
#error "no way to keep the launcher's descriptors from its children on this C library"
#endif
    // The launcher ignores SIGPIPE, and an ignored signal would stay ignored in the child; a thread
    // may also have blocked signals that the child should receive.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    ::posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

using Clock = std::chrono::steady_clock;

// A pipe whose ends no child inherits unless a spawn hands one on by name.
class Pipe {
 public:
  Pipe() : opened_(pipe_closed_on_exec(ends_)) {}
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] bool opened() const { return opened_; }
  [[nodiscard]] int read_end() const { return ends_[0]; }
  [[nodiscard]] int write_end() const { return ends_[1]; }
  void close_end(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    ends_[which] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
  bool opened_;
};

// Reads fd to its end into out; false at the deadline, on an error or past max_bytes.
bool read_to_end(int fd, Clock::time_point deadline, std::size_t max_bytes, std::string& out) {
  char piece[4096];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (got == 0) return true;
    if (got < 0) continue;
    if (static_cast<std::size_t>(got) > max_bytes - out.size()) return false;
    out.append(piece, static_cast<std::size_t>(got));
  }
}

// Waits until the child has ended, leaving it unreaped (its pid and group stay reserved); false at
// the deadline. A program ends as it closes its output, so this rarely waits more than a moment.
bool ended_by(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) {
      return false;
    }
    if (info.si_pid == pid) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::shared_ptr<ChildProcess> PosixSpawner::start(const SpawnRequest& request) {
  if (request.argv.empty() || request.argv.front().empty()) throw SpawnError("no program to start");
  const SpawnSetup setup({.output = request.output});
  auto argv = c_argv(request.argv);
  pid_t pid = 0;
  const auto spawn = request.search_path ? ::posix_spawnp : ::posix_spawn;
  if (const int err = spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ); err != 0) {
    throw SpawnError("cannot start " + request.argv.front() + ": " + std::generic_category().message(err));
  }

  auto record = std::make_shared<ChildRecord>(pid);
  try {
    std::thread(await_and_reap, record).detach();
  } catch (const std::system_error& e) {
    // Without a waiter nobody would ever reap it: take it back down now.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw SpawnError("cannot watch " + request.argv.front() + ": " + e.what());
  }
  return std::make_shared<PosixChild>(std::move(record));
}

RunOutcome Spawner::run(const SpawnRequest& request, std::optional<std::chrono::milliseconds> deadline) {
  const auto child = start(request);
  if (deadline && !child->wait_for(*deadline)) {
    child->kill();
    child->wait();
    return {RunOutcome::Kind::kTimedOut, 0};
  }
  return {RunOutcome::Kind::kExited, child->wait()};
}

std::optional<std::string> program_output(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                                          std::size_t max_bytes) {
  if (argv.empty() || argv.front().empty()) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + bound;
  Pipe output;
  if (!output.opened()) return std::nullopt;
  pid_t pid = 0;
  {
    const SpawnSetup setup({.output_to = output.write_end(), .own_group = true});
    auto c_args = c_argv(argv);
    if (::posix_spawn(&pid, c_args[0], setup.actions(), setup.attributes(), c_args.data(), environ) != 0) {
      return std::nullopt;
    }
  }
  output.close_end(1);
  std::string text;
  const bool ended = read_to_end(output.read_end(), deadline, max_bytes, text) && ended_by(pid, deadline);
  // While the program is unreaped its group cannot be another's: what it started dies with it.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace ketrona
