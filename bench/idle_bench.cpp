// Idle cost: CPU time and resident memory of the launcher sitting in the tray while it polls the panel
// service every 30 seconds, against a bare Qt tray program in the same tray at the same time. A
// virtual display (Xvfb) and a tray host (trayer) are started for the run and ended by their pid.
// By default the service closes a connection after 5 s idle, so every poll opens a new one; with
// --service-idle 75 (nginx's default) it keeps the connection from one poll to the next.
//
//   idle_bench [--seconds N] [--service-idle S]      (defaults: 300 s from the start of both programs; 5 s)
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ketrona::bench::Child;
using ketrona::bench::ProcessUsage;

void print_row(const char* who, double cpu_seconds, const ProcessUsage& usage, double seconds) {
  std::printf("%-22s %10.1f %11.4f%% %10.1f %10.1f %10.1f\n", who, cpu_seconds * 1000, 100 * cpu_seconds / seconds,
              usage.rss_mib, usage.dirty_mib, usage.peak_rss_mib);
}

int run(int seconds, int service_idle) {
  if (const std::string missing = ketrona::bench::VirtualTray::missing_program(); !missing.empty()) {
    std::printf("idle_bench: skipped, %s is not installed (Debian: xvfb trayer)\n", missing.c_str());
    return 0;
  }
  const ketrona::bench::ScratchDirectory scratch("ketrona-idle-bench");
  const fs::path home = scratch.path() / "home";
  const fs::path runtime = scratch.path() / "run";
  fs::create_directories(home);
  fs::create_directories(scratch.path() / "tools");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  const ketrona::bench::VirtualTray tray(scratch.path());
  ketrona::bench::PanelBehaviour behaviour;
  behaviour.idle_seconds = service_idle;
  const ketrona::bench::PanelStandIn service(scratch.path() / "certs", behaviour);
  const auto desktop = tray.desktop(home, runtime);
  const double started = ketrona::bench::monotonic_seconds();
  Child launcher(
      {KETRONA_LAUNCHER_UNDER_TEST, "--profile", "linux", "--server", service.url(), "--ca", service.ca_file(),
       "--port", "0", "--hwid", "0123456789abcdef", "--tools", (scratch.path() / "tools").string()},
      desktop, scratch.path() / "launcher.out");
  Child bare({KETRONA_BARE_TRAY}, desktop, scratch.path() / "bare.out");

  ketrona::bench::wait_for_tray_item(launcher, home);
  std::this_thread::sleep_for(3s);  // settled: the first poll is done, the icons are drawn
  const int polls_settled = service.polls();
  const double steady_from = ketrona::bench::thread_cpu_seconds(launcher.pid());

  const double left = seconds - (ketrona::bench::monotonic_seconds() - started);
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  const double steady_cpu = ketrona::bench::thread_cpu_seconds(launcher.pid()) - steady_from;
  const int steady_polls = service.polls() - polls_settled;
  const ProcessUsage launcher_usage = ketrona::bench::usage_of(launcher.pid());
  const ProcessUsage bare_usage = ketrona::bench::usage_of(bare.pid());
  if (launcher.wait_for(0ms) || bare.wait_for(0ms)) throw std::runtime_error("a tray program ended during the run");
  // Their whole CPU time from exec to here, every thread included, comes with their end.
  launcher.stop();
  bare.stop();
  const double elapsed = ketrona::bench::monotonic_seconds() - started;

  std::printf(
      "idle_bench: %.0f s from exec in the tray under Xvfb + trayer, %d polls of the panel service, which\n"
      "closes a connection after %d s idle\n",
      elapsed, service.polls(), service_idle);
  std::printf("%-22s %10s %12s %10s %10s %10s\n", "program", "CPU (ms)", "of one core", "RSS (MiB)", "dirty",
              "peak RSS");
  print_row("launcher", launcher.cpu_seconds(), launcher_usage, elapsed);
  print_row("bare Qt tray", bare.cpu_seconds(), bare_usage, elapsed);
  // The bare tray's CPU time is at or near zero, so the comparison is a difference, not a ratio.
  const double extra_cpu = launcher.cpu_seconds() - bare.cpu_seconds();
  std::printf(
      "launcher beyond the bare tray: %+.1f ms CPU (%+.4f%% of one core; goal at most 0.03%% over 300 s), "
      "%+.1f MiB resident (goal at most 4), %+.1f MiB of it dirty\n",
      extra_cpu * 1000, 100 * extra_cpu / elapsed, launcher_usage.rss_mib - bare_usage.rss_mib,
      launcher_usage.dirty_mib - bare_usage.dirty_mib);
  if (steady_polls > 0) {
    std::printf("steady state: %.2f ms of CPU per poll cycle over %d polls after the first (goal at most 1 ms)\n",
                steady_cpu * 1000 / steady_polls, steady_polls);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("idle_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--seconds", "--service-idle"},
                                               "usage: idle_bench [--seconds N] [--service-idle S]");
    return run(static_cast<int>(options.number("--seconds", 300, 1)),
               static_cast<int>(options.number("--service-idle", 5, 1)));
  });
}
