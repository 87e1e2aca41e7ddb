// Idle cost: CPU time and resident memory of the launcher sitting in the tray while it polls the panel
// service every 30 seconds, against a bare Qt tray program in the same tray at the same time. A
// virtual display (Xvfb) and a tray host (trayer) are started for the run and ended by their pid.
//
//   idle_bench [--seconds N]      (default: 300, five minutes after both are settled in the tray)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "bench_support.h"
#include "build_config.h"
#include "core/event_log.h"
#include "core/settings.h"
#include "platform/os_profile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ketrona::bench::Child;
using ketrona::bench::ProcessUsage;

// Xvfb on a display number of its own choosing, which it reports on descriptor 3 once it is ready.
std::string start_display(std::optional<Child>& xvfb, const fs::path& log) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int write_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
               ketrona::bench::EnvChanges{}, log, write_end);
  ::close(write_end);
  std::string number;
  pollfd p{ends[0], POLLIN, 0};
  char buffer[16];
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  return ":" + number.substr(0, number.find('\n'));
}

bool launcher_logged(const fs::path& log_file, const std::string& wanted) {
  const auto key = ketrona::parse_log_key(ketrona::build::kLogKeyHex);
  std::ifstream in(log_file);
  for (std::string line; std::getline(in, line);) {
    const auto entry = ketrona::read_log_record(line, key);
    if (entry && entry->size() > 22 && entry->substr(22) == wanted) return true;
  }
  return false;
}

void print_row(const char* who, const ProcessUsage& before, const ProcessUsage& after, double seconds) {
  const double cpu = after.cpu_seconds - before.cpu_seconds;
  std::printf("%-22s %12.2f %11.3f%% %10.1f %10.1f\n", who, cpu, 100 * cpu / seconds, after.rss_mib,
              after.peak_rss_mib);
}

int run(int seconds) {
  for (const char* program : {"Xvfb", "trayer"}) {
    if (ketrona::bench::installed(program).empty()) {
      std::printf("idle_bench: skipped, %s is not installed (Debian: xvfb trayer)\n", program);
      return 0;
    }
  }
  const ketrona::bench::ScratchDirectory scratch("ketrona-idle-bench");
  const fs::path home = scratch.path() / "home";
  const fs::path runtime = scratch.path() / "run";
  fs::create_directories(home);
  fs::create_directories(scratch.path() / "tools");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  std::optional<Child> xvfb;
  const std::string display = start_display(xvfb, scratch.path() / "xvfb.log");
  const Child tray_host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                        {{"DISPLAY", display}}, scratch.path() / "trayer.log");
  std::this_thread::sleep_for(2s);  // trayer takes the tray selection

  const ketrona::bench::PanelStandIn service(scratch.path() / "certs");
  const ketrona::bench::EnvChanges desktop{{"DISPLAY", display},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"QT_QPA_PLATFORM", std::nullopt},
                                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                           {"XDG_RUNTIME_DIR", runtime.string()},
                                           {"XDG_DATA_HOME", std::nullopt},
                                           {"XDG_CONFIG_HOME", std::nullopt},
                                           {"HOME", home.string()}};
  Child launcher(
      {KETRONA_LAUNCHER_UNDER_TEST, "--profile", "linux", "--server", service.url(), "--ca", service.ca_file(),
       "--port", "0", "--hwid", "0123456789abcdef", "--tools", (scratch.path() / "tools").string()},
      desktop, scratch.path() / "launcher.out");
  Child bare({KETRONA_BARE_TRAY}, desktop, scratch.path() / "bare.out");

  ketrona::UserEnvironment launcher_env;
  launcher_env.home = home;
  const fs::path log_file = ketrona::linux_profile().data_dirs(launcher_env).front() / ketrona::kLogFileName;
  for (int i = 0; i < 300 && !launcher_logged(log_file, "[INFO] Menu-bar item started."); ++i) {
    if (launcher.wait_for(100ms)) throw std::runtime_error("the launcher ended before its tray item started");
  }
  if (!launcher_logged(log_file, "[INFO] Menu-bar item started.")) throw std::runtime_error("no tray item");
  std::this_thread::sleep_for(3s);  // both settled: the first poll is done, the icons are drawn

  const int polls_before = service.polls();
  const ProcessUsage launcher_before = ketrona::bench::usage_of(launcher.pid());
  const ProcessUsage bare_before = ketrona::bench::usage_of(bare.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessUsage launcher_after = ketrona::bench::usage_of(launcher.pid());
  const ProcessUsage bare_after = ketrona::bench::usage_of(bare.pid());
  if (launcher.wait_for(0ms) || bare.wait_for(0ms)) throw std::runtime_error("a tray program ended during the run");

  std::printf("idle_bench: %d s in the tray under Xvfb + trayer, %d polls of the panel service meanwhile\n", seconds,
              service.polls() - polls_before);
  std::printf("%-22s %12s %12s %10s %10s\n", "program", "CPU (s)", "of one core", "RSS (MiB)", "peak (MiB)");
  print_row("launcher", launcher_before, launcher_after, seconds);
  print_row("bare Qt tray", bare_before, bare_after, seconds);
  // The bare tray's CPU time is at or near zero, so the comparison is a difference, not a ratio.
  const double extra_cpu =
      (launcher_after.cpu_seconds - launcher_before.cpu_seconds) - (bare_after.cpu_seconds - bare_before.cpu_seconds);
  std::printf("launcher beyond the bare tray: %+.2f s CPU (%+.3f%% of one core), %+.1f MiB resident\n", extra_cpu,
              100 * extra_cpu / seconds, launcher_after.rss_mib - bare_after.rss_mib);
  std::printf("target: the launcher under 0.1%% of one core\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int seconds = 300;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--seconds") {
      seconds = std::stoi(args[1]);
    } else if (!args.empty()) {
      throw std::invalid_argument("usage: idle_bench [--seconds N]");
    }
    if (seconds < 1) throw std::invalid_argument("--seconds must be at least 1");
    return run(seconds);
  } catch (const std::exception& e) {
    std::cerr << "idle_bench: " << e.what() << '\n';
    return 1;
  }
}
