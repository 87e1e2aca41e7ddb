#pragma once
// What the launcher benchmarks share: a scratch directory, a local panel service, child processes
// started and ended by their pid, a virtual tray, the figures of a running process, and the median.

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ketrona::bench {

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How the panel stand-in answers polls and keeps connections; by default as a healthy service does.
struct PanelBehaviour {
  // The body of the answer to the n-th poll (from 1) of the device `polling_device`; polls of other
  // devices are answered with no notifications and not counted. Runs on the service's thread and may
  // block it. Unset: no notifications.
  std::function<std::string(int)> poll_answer;
  std::string polling_device;
  // How many requests one connection carries before the service closes it, and after how many
  // seconds without one; 0 keeps the library's default (5 requests, 5 s).
  std::size_t requests_per_connection = 0;
  int idle_seconds = 0;
};

// The panel service on 127.0.0.1 as a healthy one answers: no maintenance, every token accepted, no
// update on offer, no notifications. Its CA is written into `dir`.
class PanelStandIn {
 public:
  explicit PanelStandIn(const std::filesystem::path& dir, PanelBehaviour behaviour = {});
  ~PanelStandIn();
  PanelStandIn(const PanelStandIn&) = delete;
  PanelStandIn& operator=(const PanelStandIn&) = delete;

  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] const std::string& ca_file() const { return ca_file_; }
  [[nodiscard]] int polls() const { return polls_; }

 private:
  PanelBehaviour behaviour_;
  std::string ca_file_;
  std::atomic<int> polls_{0};
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process. Ended by its pid when dropped (SIGTERM, a short wait, then SIGKILL).
class Child {
 public:
  // Output goes to `output` (appended), or to the null device when it is empty.
  Child(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& output = {},
        int fd3 = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Waits until the child has ended, for at most `limit`; its exit status (code, or 128 + signal).
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Waits without limit; the exit status.
  int wait();
  // Ends the child by its pid, as dropping it does (SIGTERM, a short wait, then SIGKILL), unless it
  // has ended already.
  void stop();
  // CPU time (user + system) the child used, once it has ended and been waited for.
  [[nodiscard]] double cpu_seconds() const { return cpu_seconds_; }

 private:
  bool reap(int options);

  pid_t pid_ = -1;
  std::optional<int> status_;
  double cpu_seconds_ = 0;
};

// Xvfb on a display number of its own choosing with the trayer tray host on it, both ended by their
// pid when dropped.
class VirtualTray {
 public:
  // Logs of both go into `dir`. Throws when the display does not come up.
  explicit VirtualTray(const std::filesystem::path& dir);
  VirtualTray(const VirtualTray&) = delete;
  VirtualTray& operator=(const VirtualTray&) = delete;

  // The first program the tray needs that is not installed, or "" when there are all.
  static std::string missing_program();
  // The environment of a tray program on this display, with its own home and runtime directory.
  [[nodiscard]] EnvChanges desktop(const std::filesystem::path& home, const std::filesystem::path& runtime) const;

 private:
  std::optional<Child> xvfb_;
  std::optional<Child> tray_host_;
  std::string display_;
};

// Waits until the launcher (Linux profile, home `home`) has logged that its tray item started. Throws
// when it ends before or does not get there within 30 s.
void wait_for_tray_item(Child& launcher, const std::filesystem::path& home);

// CPU time (user + system, every thread that has run, in 10 ms ticks) and memory of a running
// process, from /proc. Dirty memory is the resident part that the process has written and alone
// holds (its heap, stacks, relocated library data): what it costs the machine beyond the pages of
// library code that every program using the library shares.
struct ProcessUsage {
  double cpu_seconds = 0;
  double rss_mib = 0;
  double dirty_mib = 0;
  double peak_rss_mib = 0;
};
ProcessUsage usage_of(pid_t pid);

// CPU time of the threads a process has now, summed from their scheduler statistics
// (/proc/PID/task/*/schedstat, in nanoseconds, where /proc/PID/stat counts 10 ms ticks). A thread
// that has ended no longer counts.
double thread_cpu_seconds(pid_t pid);

// Resident memory, threads and open descriptors of a running process.
struct ResidentFigures {
  double rss_mib = 0;
  int threads = 0;
  int descriptors = 0;
};
ResidentFigures resident_figures(pid_t pid);

// A PEM file with the system's CAs and the stand-in's CA, which is what the launcher trusts, for curl.
std::filesystem::path trust_like_the_launcher(const PanelStandIn& service, const std::filesystem::path& dir);

// The full path of a program on PATH, or "" when it is not installed.
std::string installed(const std::string& program);

double median(std::vector<double> values);

// Seconds on the monotonic clock, which every process of the machine shares.
double monotonic_seconds();

// A benchmark's command line: "--name VALUE" pairs, each name one of those the benchmark knows.
// Throws std::invalid_argument with the usage text for anything else.
class BenchOptions {
 public:
  BenchOptions(int argc, char** argv, const std::vector<std::string>& known, std::string usage);
  // The option's value as a whole number (`fallback` when absent), at least `minimum`.
  [[nodiscard]] long long number(const std::string& name, long long fallback, long long minimum) const;
  [[nodiscard]] std::string text(const std::string& name, const std::string& fallback) const;

 private:
  std::map<std::string, std::string> values_;
  std::string usage_;
};

// Runs a benchmark's body; what it throws is printed as "program: message", with status 1.
int bench_main(const char* program, const std::function<int()>& body);

}  // namespace ketrona::bench
