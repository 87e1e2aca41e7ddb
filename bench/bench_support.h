#pragma once
// What the launcher benchmarks share: a scratch directory, a local panel service, child processes
// started and ended by their pid, and the median.

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

// The panel service on 127.0.0.1 as a healthy one answers: no maintenance, every token accepted, no
// update on offer, no notifications. Its CA is written into `dir`.
class PanelStandIn {
 public:
  explicit PanelStandIn(const std::filesystem::path& dir);
  ~PanelStandIn();
  PanelStandIn(const PanelStandIn&) = delete;
  PanelStandIn& operator=(const PanelStandIn&) = delete;

  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] const std::string& ca_file() const { return ca_file_; }
  [[nodiscard]] int polls() const { return polls_; }

 private:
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

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// CPU time (user + system) and resident memory of a running process, from /proc.
struct ProcessUsage {
  double cpu_seconds = 0;
  double rss_mib = 0;
  double peak_rss_mib = 0;
};
ProcessUsage usage_of(pid_t pid);

// The full path of a program on PATH, or "" when it is not installed.
std::string installed(const std::string& program);

double median(std::vector<double> values);

// Seconds on the monotonic clock, which every process of the machine shares.
double monotonic_seconds();

}  // namespace ketrona::bench
