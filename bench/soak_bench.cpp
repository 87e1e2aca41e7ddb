// Soak: the launcher in the tray (Xvfb + trayer) polling a local panel service many thousand times at
// the benchmark's accelerated poll interval, which only its own launcher program (launcher-soak) has.
// One cycle in ten brings a notification, shown through a stand-in notifier; the service closes a
// connection after every 20 requests. Resident memory, threads and open descriptors are taken after
// 100 cycles and at the end, each time while the launcher waits for the next poll's answer (the
// service holds it meanwhile); CPU per cycle is taken from the threads' scheduler statistics between
// the two, beside curl's CPU for one request against the same service in the same run.
//
//   soak_bench [--cycles N]      (default: 10000)
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ketrona::bench::Child;
using ketrona::bench::ResidentFigures;

constexpr int kSettleCycles = 100;
constexpr int kNotificationEvery = 10;
constexpr std::size_t kRequestsPerConnection = 20;
constexpr int kCurlRequests = 100;
const std::string kDevice = "0123456789abcdef";

// Holds the answer to a chosen poll until the bench has taken its figures, so that the launcher is
// measured between two cycles: the last one complete, the next one waiting for its answer.
class Checkpoint {
 public:
  explicit Checkpoint(std::vector<int> polls) : polls_(std::move(polls)) {}

  // On the service's thread, for each poll. Holds at most a minute, so the service can always stop.
  void pass(int poll) {
    if (std::find(polls_.begin(), polls_.end(), poll) == polls_.end()) return;
    std::unique_lock lock(mutex_);
    held_ = poll;
    changed_.notify_all();
    changed_.wait_for(lock, 60s, [&] { return held_ == 0; });
    held_ = 0;
  }

  // Waits until `poll` is held; throws when the launcher ends first.
  void wait_until_held(int poll, Child& launcher) {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, 1s, [&] { return held_ == poll; })) {
      lock.unlock();
      if (launcher.wait_for(0ms)) throw std::runtime_error("the launcher ended during the soak");
      lock.lock();
    }
  }

  void release() {
    const std::lock_guard lock(mutex_);
    held_ = 0;
    changed_.notify_all();
  }

 private:
  std::vector<int> polls_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
};

std::string poll_answer(int poll) {
  if (poll % kNotificationEvery != kNotificationEvery / 2) return R"({"notifications": []})";
  const std::string id = std::to_string(poll);
  return R"({"notifications": [{"id": )" + id + R"(, "title": "Soak", "body": "Cycle )" + id + R"("}]})";
}

int lines_in(const fs::path& file) {
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

struct Sample {
  ResidentFigures resident;
  double thread_cpu = 0;   // the threads alive now, from their scheduler statistics
  double process_cpu = 0;  // every thread that has run, ended ones included, in 10 ms ticks
  double at = 0;           // monotonic seconds
};

Sample sample(pid_t pid) {
  return {ketrona::bench::resident_figures(pid), ketrona::bench::thread_cpu_seconds(pid),
          ketrona::bench::usage_of(pid).cpu_seconds, ketrona::bench::monotonic_seconds()};
}

// CPU seconds of a curl process making `requests` polls to the service, trusting what the launcher trusts.
double curl_cpu(const ketrona::bench::PanelStandIn& service, const fs::path& trusted, int requests) {
  const std::string query = requests == 1 ? "0" : "[1-" + std::to_string(requests) + "]";
  Child curl({"curl", "--silent", "--show-error", "--fail", "--cacert", trusted.string(),
              service.url() + "/api/launcher/poll?hwid=curl&since_id=" + query},
             {});
  if (curl.wait() != 0) throw std::runtime_error("curl failed");
  return curl.cpu_seconds();
}

void print_figure(const char* what, double settled, double end, int decimals, const char* goal) {
  std::printf("%-26s %14.*f %14.*f %+10.*f   %s\n", what, decimals, settled, decimals, end, decimals, end - settled,
              goal);
}

int run(int cycles) {
  if (const std::string missing = ketrona::bench::VirtualTray::missing_program(); !missing.empty()) {
    std::printf("soak_bench: skipped, %s is not installed (Debian: xvfb trayer)\n", missing.c_str());
    return 0;
  }
  if (ketrona::bench::installed("curl").empty()) {
    std::printf("soak_bench: skipped, curl is not installed\n");
    return 0;
  }
  const ketrona::bench::ScratchDirectory scratch("ketrona-soak-bench");
  const fs::path home = scratch.path() / "home";
  const fs::path runtime = scratch.path() / "run";
  const fs::path tools = scratch.path() / "tools";
  const fs::path notified = scratch.path() / "notified";
  fs::create_directories(home);
  fs::create_directories(tools);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::create_symlink(KETRONA_NOTIFY_STAND_IN, tools / "notify-send");

  const ketrona::bench::VirtualTray tray(scratch.path());
  Checkpoint checkpoint({kSettleCycles + 1, cycles + 1});
  ketrona::bench::PanelBehaviour behaviour;
  behaviour.poll_answer = [&checkpoint](int poll) {
    checkpoint.pass(poll);
    return poll_answer(poll);
  };
  behaviour.polling_device = kDevice;
  behaviour.requests_per_connection = kRequestsPerConnection;
  const ketrona::bench::PanelStandIn service(scratch.path() / "certs", behaviour);
  auto desktop = tray.desktop(home, runtime);
  desktop["KETRONA_BENCH_NOTIFIED"] = notified.string();
  Child launcher({KETRONA_LAUNCHER_SOAK, "--profile", "linux", "--server", service.url(), "--ca", service.ca_file(),
                  "--port", "0", "--hwid", kDevice, "--tools", tools.string()},
                 desktop, scratch.path() / "launcher.out");

  checkpoint.wait_until_held(kSettleCycles + 1, launcher);
  const Sample settled = sample(launcher.pid());
  const int notified_settled = lines_in(notified);
  checkpoint.release();
  checkpoint.wait_until_held(cycles + 1, launcher);
  const Sample end = sample(launcher.pid());
  const int notifications = lines_in(notified) - notified_settled;
  checkpoint.release();
  launcher.stop();

  const fs::path trusted = ketrona::bench::trust_like_the_launcher(service, scratch.path());
  const double curl_one = curl_cpu(service, trusted, 1);
  const double curl_many = curl_cpu(service, trusted, kCurlRequests);

  const int measured = cycles - kSettleCycles;
  std::printf(
      "soak_bench: %d poll cycles of the launcher in the tray, a notification in one of %d (shown through a\n"
      "stand-in notifier), the service closing a connection after %zu requests\n",
      cycles, kNotificationEvery, kRequestsPerConnection);
  std::printf("%-26s %14s %14s %10s\n", "", "after 100", "at the end", "change");
  print_figure("resident memory (MiB)", settled.resident.rss_mib, end.resident.rss_mib, 1, "goal: within +-1 MiB");
  print_figure("threads", settled.resident.threads, end.resident.threads, 0, "goal: the same");
  print_figure("open descriptors", settled.resident.descriptors, end.resident.descriptors, 0, "goal: the same");
  std::printf("notifications shown in cycles 101-%d: %d of %d\n", cycles, notifications, measured / kNotificationEvery);
  std::printf(
      "launcher CPU per cycle: %.3f ms (its threads' scheduler statistics; %.3f ms with ended threads, "
      "from 10 ms ticks); %.2f ms of wall time per cycle\n",
      (end.thread_cpu - settled.thread_cpu) * 1000 / measured,
      (end.process_cpu - settled.process_cpu) * 1000 / measured, (end.at - settled.at) * 1000 / measured);
  std::printf(
      "curl CPU: %.3f ms for one request (a process of its own, start-up included); %.3f ms per request\n"
      "within one process making %d\n",
      curl_one * 1000, (curl_many - curl_one) * 1000 / (kCurlRequests - 1), kCurlRequests);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("soak_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--cycles"}, "usage: soak_bench [--cycles N]");
    return run(static_cast<int>(options.number("--cycles", 10000, 2 * kSettleCycles)));
  });
}
