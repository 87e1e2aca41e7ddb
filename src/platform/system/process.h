#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ketrona {

// How a child's standard output and error are connected.
enum class ChildOutput { kInherit, kNullDevice };

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program; never passed through a shell
  ChildOutput output = ChildOutput::kInherit;
  bool search_path = false;  // look argv[0] up on PATH instead of using it as a path
};

// A child that failed to start.
class SpawnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A started child. It is reaped in the background whether or not anyone waits for it, and a handle
// may be dropped at any time.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  [[nodiscard]] virtual bool running() const = 0;
  // Blocks until the child has ended; returns its exit code, or 128 + the signal that ended it.
  virtual int wait() = 0;
  // Blocks until the child has ended or the time has passed; true when it ended.
  virtual bool wait_for(std::chrono::milliseconds deadline) = 0;
  // Sends SIGTERM when the child still runs; does not wait.
  virtual void terminate() = 0;
  // Sends SIGKILL when the child still runs; does not wait.
  virtual void kill() = 0;
};

struct RunOutcome {
  enum class Kind { kExited, kTimedOut } kind = Kind::kExited;
  int exit_status = 0;  // meaningful when kind == exited: the exit code, or 128 + signal
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  // Starts a child that inherits the environment and standard input and only descriptors 0-2.
  // Throws SpawnError when it cannot be started.
  virtual std::shared_ptr<ChildProcess> start(const SpawnRequest& request) = 0;

  // Starts a child and waits for it; at the deadline the child is killed. Throws SpawnError.
  RunOutcome run(const SpawnRequest& request, std::optional<std::chrono::milliseconds> deadline);
};

// The real spawner over posix_spawn.
class PosixSpawner final : public Spawner {
 public:
  std::shared_ptr<ChildProcess> start(const SpawnRequest& request) override;
};

// Runs a program (argv[0] a path) in a process group of its own, as PosixSpawner starts its
// children, and returns what it wrote to its standard output once it has ended with status 0.
// Nullopt when it cannot start, ends otherwise, writes more than max_bytes or still runs at `bound`;
// whatever of its group still runs when it ends or is given up is killed, so that nothing it started
// outlives the question. Blocks its caller up to `bound`.
std::optional<std::string> program_output(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                                          std::size_t max_bytes);

}  // namespace ketrona
