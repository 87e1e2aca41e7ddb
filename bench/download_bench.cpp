// Throughput and peak memory of the update download beside curl, both fetching the same image from the
// same local HTTPS server. The launcher runs with a release key built in, so the image is hashed as it
// streams and its signature checked, and once more without a key. Each client runs as a child process
// of its own, so its peak resident set is its own; a child that makes the same check without
// downloading gives the idle baseline. With the keyed image left in place, one more keyed check finds
// it there and verifies it instead of fetching it: what a start costs that reuses an image.
//
//   download_bench [--mib N] [--runs N]      (defaults: a 512 MiB image, 3 runs, the median reported)
//   download_bench --check URL CA BASE download|idle KEY|-   (one client run; used by the bench itself)
#include <curl/curl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "bench_support.h"
#include "core/context.h"
#include "core/event_log.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "devcert/devcert.h"
#include "ketrona-sign/release_key.h"
#include "net/http_client.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"
#include "platform/system/user_environment.h"
#include "update/image_signature.h"
#include "update/sha256_stream.h"
#include "update/update_check.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ketrona::Context;
using ketrona::bench::median;

constexpr std::size_t kMib = 1024 * 1024;

struct ChildRun {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs argv as a child, waits for it and reads its own resource usage.
ChildRun run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("cannot wait for " + argv[0]);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
#ifdef __APPLE__
  const double peak_bytes = static_cast<double>(usage.ru_maxrss);
#else
  const double peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024;
#endif
  return {elapsed.count(), peak_bytes / kMib};
}

constexpr const char* kOfferedVersion = "99";

// The launcher's update check in a process of its own, with the release key `key` built in ("-" for
// none). In the "idle" role the launcher is as new as the offer, so it only asks: everything but the
// download, which gives the baseline.
int check_update_child(const std::string& server, const std::string& ca, const fs::path& base, const std::string& role,
                       const std::string& key) {
  const bool download = role == "download";
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const ketrona::OsProfile profile = ketrona::host_profile();
  ketrona::UserEnvironment env;
  env.home = base;
  ketrona::Settings settings;
  settings.server_url = server;
  settings.app_version = download ? "2.0.2" : kOfferedVersion;
  settings.platform_tag = profile.platform_tag;
  settings.update_public_key = key == "-" ? "" : key;
  settings.data_directory = base;
  settings.log_file = base / "bench.log";
  ketrona::LauncherState state;
  ketrona::EventLog log(settings.log_file, settings.log_key);
  ketrona::PosixSpawner spawner;
  const ketrona::HttpClient http(ketrona::HttpOptions{.extra_ca_file = ca});
  const Context ctx{settings, state, log, profile, env, spawner, http, [] { return std::string(); }, std::cout};

  ketrona::check_update(ctx);
  return state.pending_update.load().has_value() == download ? 0 : 1;
}

// The image's bytes: one MiB of a pattern, repeated.
std::string image_pattern() {
  std::string pattern(kMib, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 131 % 251);
  return pattern;
}

// The signature member's value for an image of `size` bytes of the pattern.
std::string image_signature(const ketrona::signing::ReleaseKey& key, std::size_t size) {
  const std::string pattern = image_pattern();
  ketrona::Sha256Stream digest;
  for (std::size_t done = 0; done < size; done += pattern.size()) {
    digest.add(std::string_view(pattern).substr(0, std::min(pattern.size(), size - done)));
  }
  const std::string message =
      ketrona::image_signature_message(kOfferedVersion, ketrona::host_profile().platform_tag, digest.finish_hex());
  return ketrona::base64_encode(key.sign(message));
}

// Serves the downloads answer, with the image's signature, and an image of `size` bytes, produced
// piece by piece.
class ImageServer {
 public:
  ImageServer(const ketrona::devcert::CertificateFiles& certificates, std::size_t size, const std::string& signature)
      : server_(certificates.server.c_str(), certificates.server_key.c_str()), pattern_(image_pattern()) {
    const std::string member = ketrona::host_profile().update_member;
    const std::string answer = R"({"version": ")" + std::string(kOfferedVersion) + R"(", ")" + member +
                               R"(": "/image.bin", ")" + member + R"(_signature": ")" + signature + R"("})";
    server_.Get("/api/downloads", [answer](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer, "application/json");
    });
    server_.Get("/image.bin", [this, size](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size, "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t start = offset % pattern_.size();
                                 const std::size_t n = std::min(length, pattern_.size() - start);
                                 return sink.write(pattern_.data() + start, n);
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ImageServer() {
    server_.stop();
    thread_.join();
  }
  ImageServer(const ImageServer&) = delete;
  ImageServer& operator=(const ImageServer&) = delete;

  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::SSLServer server_;
  std::string pattern_;
  int port_ = 0;
  std::thread thread_;
};

void expect_size(const fs::path& file, std::size_t size) {
  if (fs::file_size(file) != size) throw std::runtime_error(file.string() + " is incomplete");
}

int run_bench(const std::string& self, std::size_t mib, int runs) {
  std::signal(SIGPIPE, SIG_IGN);
  const ketrona::bench::ScratchDirectory scratch("ketrona-download-bench");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "base");
  const auto certificates = ketrona::devcert::ensure(dir / "certs");
  const std::size_t size = mib * kMib;
  const auto release_key = ketrona::signing::ReleaseKey::generate();
  const std::string public_key = release_key.public_key_base64();
  const ImageServer server(certificates, size, image_signature(release_key, size));
  const std::string ca = certificates.ca.string();
  const fs::path base = dir / "base";
  const fs::path image = base / ("KetRona_" + std::string(kOfferedVersion) + ketrona::host_profile().update_extension);
  const fs::path curl_copy = base / "curl.bin";

  std::vector<double> launcher_s, launcher_peak, in_place_s, unkeyed_s, unkeyed_peak, idle_peak, curl_s, curl_peak;
  for (int run = 0; run < runs; ++run) {
    const ChildRun idle = run_child({self, "--check", server.url(), ca, base.string(), "idle", public_key});
    const ChildRun launcher = run_child({self, "--check", server.url(), ca, base.string(), "download", public_key});
    expect_size(image, size);
    const auto written = fs::last_write_time(image);
    const ChildRun in_place = run_child({self, "--check", server.url(), ca, base.string(), "download", public_key});
    if (fs::last_write_time(image) != written) throw std::runtime_error("the image in place was fetched again");
    fs::remove(image);
    const ChildRun unkeyed = run_child({self, "--check", server.url(), ca, base.string(), "download", "-"});
    expect_size(image, size);
    fs::remove(image);
    const ChildRun curl = run_child({"curl", "--cacert", ca, "--silent", "--show-error", "--fail", "--output",
                                     curl_copy.string(), server.url() + "/image.bin"});
    expect_size(curl_copy, size);
    fs::remove(curl_copy);
    idle_peak.push_back(idle.peak_mib);
    launcher_s.push_back(launcher.seconds);
    launcher_peak.push_back(launcher.peak_mib);
    in_place_s.push_back(in_place.seconds);
    unkeyed_s.push_back(unkeyed.seconds);
    unkeyed_peak.push_back(unkeyed.peak_mib);
    curl_s.push_back(curl.seconds);
    curl_peak.push_back(curl.peak_mib);
  }

  const double launcher_rate = static_cast<double>(mib) / median(launcher_s);
  const double unkeyed_rate = static_cast<double>(mib) / median(unkeyed_s);
  const double curl_rate = static_cast<double>(mib) / median(curl_s);
  std::printf("download_bench: %zu MiB over HTTPS from 127.0.0.1, median of %d runs, each client a process\n", mib,
              runs);
  std::printf("%-22s %9s %9s %15s\n", "client", "time (s)", "MiB/s", "peak RSS (MiB)");
  std::printf("%-22s %9.2f %9.1f %15.1f\n", "check_update, key", median(launcher_s), launcher_rate,
              median(launcher_peak));
  std::printf("%-22s %9.2f %9s %15s\n", "  (image in place)", median(in_place_s), "", "");
  std::printf("%-22s %9.2f %9.1f %15.1f\n", "check_update, no key", median(unkeyed_s), unkeyed_rate,
              median(unkeyed_peak));
  std::printf("%-22s %9s %9s %15.1f\n", "  (no download)", "", "", median(idle_peak));
  std::printf("%-22s %9.2f %9.1f %15.1f\n", "curl", median(curl_s), curl_rate, median(curl_peak));
  std::printf("throughput check_update with a key / curl: %.2f (goal >= 0.85)\n", launcher_rate / curl_rate);
  std::printf("throughput check_update without a key / curl: %.2f (goal >= 0.90)\n", unkeyed_rate / curl_rate);
  std::printf("peak RSS added by the download with a key: %.1f MiB\n", median(launcher_peak) - median(idle_peak));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("download_bench", [&] {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "--check") {
      return check_update_child(args[1], args[2], args[3], args[4], args[5]);
    }
    const ketrona::bench::BenchOptions options(argc, argv, {"--mib", "--runs"},
                                               "usage: download_bench [--mib N] [--runs N]");
    return run_bench(argv[0], static_cast<std::size_t>(options.number("--mib", 512, 1)),
                     static_cast<int>(options.number("--runs", 3, 1)));
  });
}
