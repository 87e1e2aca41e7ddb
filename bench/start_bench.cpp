// Start to login page: from the exec of the launcher to the start of its app-mode browser, against
// curl making the same two HTTPS requests (maintenance status, token registration) to the same local
// service, trusting what the launcher trusts: the system's CAs and the service's own. The launcher
// runs without a display, so after the browser it finds no tray and ends.
//
//   start_bench [--runs N]      (default: 20 runs of each, the median reported)
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using ketrona::bench::Child;
using ketrona::bench::monotonic_seconds;

// What the launcher sends when it registers a token, in size and shape.
const std::string kRegistration =
    R"({"token": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "app_version": "2.0.2", )"
    R"("machine_id": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "platform": "linux", )"
    R"("sig": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})";

double read_stamp(const fs::path& file) {
  std::ifstream in(file);
  double seconds = 0;
  if (!(in >> seconds)) throw std::runtime_error("the browser stand-in was not started");
  return seconds;
}

// Seconds from the exec of the launcher to the start of its browser.
double launcher_run(const ketrona::bench::PanelStandIn& service, const fs::path& scratch) {
  const fs::path stamp = scratch / "browser.stamp";
  fs::remove(stamp);
  fs::create_directories(scratch / "home");
  fs::create_directories(scratch / "tools");
  const double started = monotonic_seconds();
  Child launcher({KETRONA_LAUNCHER_UNDER_TEST, "--profile", "linux", "--server", service.url(), "--ca",
                  service.ca_file(), "--port", "0", "--hwid", "0123456789abcdef", "--tools",
                  (scratch / "tools").string(), "--browser", KETRONA_BROWSER_STAMP},
                 {{"HOME", (scratch / "home").string()},
                  {"KETRONA_BENCH_STAMP", stamp.string()},
                  {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"XDG_DATA_HOME", std::nullopt}});
  if (launcher.wait() != 0) throw std::runtime_error("the launcher failed");
  return read_stamp(stamp) - started;
}

// Seconds from the exec of the launcher to its end at the usage message: loading and starting the
// program alone, the floor under the figure above.
double launcher_process_start() {
  const double started = monotonic_seconds();
  Child launcher({KETRONA_LAUNCHER_UNDER_TEST, "--no-such-option"}, {});
  launcher.wait();
  return monotonic_seconds() - started;
}

// Seconds for curl to make both requests; `reuse` lets it keep one connection for both.
double curl_run(const ketrona::bench::PanelStandIn& service, const fs::path& trusted, bool reuse) {
  std::vector<std::string> argv{"curl",
                                "--silent",
                                "--show-error",
                                "--fail",
                                "--cacert",
                                trusted.string(),
                                "--output",
                                "/dev/null",
                                service.url() + "/api/maintenance-status",
                                "--next",
                                "--silent",
                                "--show-error",
                                "--fail",
                                "--cacert",
                                trusted.string(),
                                "--output",
                                "/dev/null",
                                "--header",
                                "Content-Type: application/json",
                                "--data",
                                kRegistration,
                                service.url() + "/api/register-token"};
  if (!reuse) argv.insert(argv.begin() + 1, {"--header", "Connection: close"});
  const double started = monotonic_seconds();
  Child curl(argv, {});
  if (curl.wait() != 0) throw std::runtime_error("curl failed");
  return monotonic_seconds() - started;
}

int run(int runs) {
  const ketrona::bench::ScratchDirectory scratch("ketrona-start-bench");
  const ketrona::bench::PanelStandIn service(scratch.path() / "certs");
  const fs::path trusted = ketrona::bench::trust_like_the_launcher(service, scratch.path());
  // One unmeasured round of each, so that neither pays for a cold cache alone.
  launcher_run(service, scratch.path());
  curl_run(service, trusted, true);

  std::vector<double> launcher, start_alone, curl_two, curl_one;
  for (int i = 0; i < runs; ++i) {
    launcher.push_back(launcher_run(service, scratch.path()));
    start_alone.push_back(launcher_process_start());
    curl_two.push_back(curl_run(service, trusted, false));
    curl_one.push_back(curl_run(service, trusted, true));
  }
  const double l = ketrona::bench::median(launcher) * 1000;
  const double c2 = ketrona::bench::median(curl_two) * 1000;
  const double c1 = ketrona::bench::median(curl_one) * 1000;
  std::printf("start_bench: exec to login page over HTTPS from 127.0.0.1, median of %d runs\n", runs);
  std::printf("%-44s %8.1f ms\n", "launcher: exec to browser start", l);
  std::printf("%-44s %8.1f ms\n", "  of which the program's own start (floor)",
              ketrona::bench::median(start_alone) * 1000);
  std::printf("%-44s %8.1f ms\n", "curl: both requests, a connection each", c2);
  std::printf("%-44s %8.1f ms\n", "curl: both requests over one connection", c1);
  std::printf("launcher / curl (a connection each, as the launcher): %.2f (goal <= 1.0)\n", l / c2);
  std::printf("launcher / curl (one connection): %.2f\n", l / c1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("start_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--runs"}, "usage: start_bench [--runs N]");
    return run(static_cast<int>(options.number("--runs", 20, 1)));
  });
}
