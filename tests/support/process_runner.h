#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ketrona::testing {

struct ProcessResult {
  bool timed_out = false;  // killed at the deadline
  int exit_code = -1;      // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Changes to the test's environment for the child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The test's environment with the changes applied, as NAME=value entries for execve.
std::vector<std::string> environment_with(const EnvChanges& changes);
// argv/envp for execve: pointers into strings, ended by a null pointer.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

// Whether the pid names a process, a zombie included.
bool process_exists(pid_t pid);

// Runs a program to its end (or kills it at the deadline) and collects its output. `started`, when
// given, learns the program's pid as soon as it runs.
ProcessResult run_program(const std::vector<std::string>& argv, const EnvChanges& env,
                          std::chrono::milliseconds deadline, const std::function<void(pid_t)>& started = {});

// Polls `done` every 50 ms until it is true or `limit` has passed; returns its last value.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The full path of a program on PATH, or "" when it is not installed.
std::string installed(const std::string& program);

// Writes an executable shell script (for stand-in tools).
void write_script(const std::string& path, const std::string& body);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t unused_loopback_port();

}  // namespace ketrona::testing
