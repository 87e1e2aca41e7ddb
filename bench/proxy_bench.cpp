// The cost of asking the system which proxy a request takes: the first question, a question asked
// again (as when a kept answer has expired), and a request's question while the answer is kept; the
// CPU time each question costs (on Linux in the helper process that asks libproxy, which loads the
// modules of the desktop, a JavaScript engine among them where its PAC runner is installed); and the
// resident memory that questions add to the asking process. Each in a process of its own, in three
// sessions: the one this program runs in, a GNOME session that names a proxy, and a GNOME session
// whose PAC file names one (GNOME's settings in a key file under a scratch home).
//
//   proxy_bench [--runs N]      (default: 20 questions asked again, medians reported)
#include <sys/resource.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "bench_support.h"
#include "net/proxy_resolver.h"
#include "platform/network/system_proxy.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ketrona::bench::Child;
using ketrona::bench::EnvChanges;

constexpr const char* kOrigin = "https://panel.example.com/";
constexpr const char* kPollUrl = "https://panel.example.com/api/launcher/poll?hwid=0123456789abcdef&since_id=0";

double seconds_of(const std::function<void()>& work) {
  const double started = ketrona::bench::monotonic_seconds();
  work();
  return ketrona::bench::monotonic_seconds() - started;
}

// The libproxy modules this process has loaded, by file name: none where a helper process asks.
std::string loaded_modules() {
  std::ifstream maps("/proc/self/maps");
  std::string names;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find("/libproxy/");
    if (at == std::string::npos) continue;
    const std::string name = fs::path(line.substr(line.find('/'))).stem().string();
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ",") + name;
  }
  return names.empty() ? "none" : names;
}

// CPU time (user + system) of the children this process has waited for.
double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time this process and its children have used.
double cpu_seconds() {
  rusage own{};
  ::getrusage(RUSAGE_SELF, &own);
  return static_cast<double>(own.ru_utime.tv_sec + own.ru_stime.tv_sec) +
         static_cast<double>(own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6 + children_cpu_seconds();
}

// In the child: the figures of one session, as one line.
int measure(long long runs) {
  const auto before = ketrona::bench::usage_of(::getpid());
  const double cpu_before = cpu_seconds();
  const double first = seconds_of([&] { ketrona::system_proxies_for(kOrigin); });
  std::vector<double> again;
  for (long long i = 0; i < runs; ++i) again.push_back(seconds_of([] { ketrona::system_proxies_for(kOrigin); }));
  const double cpu_per_question = (cpu_seconds() - cpu_before) / static_cast<double>(runs + 1);
  const auto after = ketrona::bench::usage_of(::getpid());
  ketrona::ProxyResolver resolver(ketrona::system_proxies_for);
  const std::optional<ketrona::ProxyRoute> route = resolver.route_for(kPollUrl, 10s);
  constexpr int kKept = 10000;
  const double kept = seconds_of([&] {
    for (int i = 0; i < kKept; ++i) resolver.route_for(kPollUrl, 10s);
  });
  std::printf("%.2f %.3f %.2f %.1f %.1f %.1f %s %s(%s)\n", first * 1000, ketrona::bench::median(again) * 1000,
              kept / kKept * 1e6, cpu_per_question * 1000, after.rss_mib - before.rss_mib,
              after.dirty_mib - before.dirty_mib, loaded_modules().c_str(), route->shown().c_str(),
              std::string(route_source_name(route->source)).c_str());
  return 0;
}

struct Session {
  const char* name;
  std::vector<std::vector<std::string>> gnome;  // gsettings set SCHEMA KEY VALUE
  std::string pac;
};

void set_gnome(const std::vector<std::string>& setting, const EnvChanges& env) {
  std::vector<std::string> argv = {ketrona::bench::installed("gsettings"), "set"};
  argv.insert(argv.end(), setting.begin(), setting.end());
  if (Child(argv, env).wait() != 0) throw std::runtime_error("gsettings set failed");
}

void run_session(const Session& session, long long runs, const fs::path& scratch) {
  const fs::path home = scratch / session.name;
  fs::create_directories(home);
  EnvChanges env = {
      {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}, {"GSETTINGS_BACKEND", "keyfile"}};
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env[name] = std::nullopt;
  }
  if (!session.gnome.empty()) {
    if (ketrona::bench::installed("gsettings").empty()) {
      std::printf("%-12s skipped: gsettings is not installed (Debian: libglib2.0-bin)\n", session.name);
      return;
    }
    env["DESKTOP_SESSION"] = "gnome";
    for (const auto& setting : session.gnome) set_gnome(setting, env);
  }
  if (!session.pac.empty()) {
    std::ofstream(home / "proxy.pac") << session.pac;
    set_gnome({"org.gnome.system.proxy", "autoconfig-url", "file://" + (home / "proxy.pac").string()}, env);
  }
  const fs::path out = home / "figures";
  Child child({"/proc/self/exe", "--measure", std::to_string(runs)}, env, out);
  if (child.wait() != 0) throw std::runtime_error(std::string("the ") + session.name + " session failed");
  std::ifstream in(out);
  double first = 0, again = 0, kept = 0, cpu = 0, rss = 0, dirty = 0;
  std::string modules, route;
  if (!(in >> first >> again >> kept >> cpu >> rss >> dirty >> modules) || !std::getline(in >> std::ws, route)) {
    throw std::runtime_error("no figures");
  }
  std::printf("%-12s %11.2f %11.3f %10.2f %10.1f %9.1f %7.1f  %-14s %s\n", session.name, first, again, kept, cpu, rss,
              dirty, modules.c_str(), route.c_str());
}

int run(long long runs) {
  const ketrona::bench::ScratchDirectory scratch("ketrona-proxy-bench");
  const std::vector<std::string> manual = {"org.gnome.system.proxy", "mode", "manual"};
  const Session sessions[] = {
      {"as is", {}, ""},
      {"gnome",
       {manual,
        {"org.gnome.system.proxy.https", "host", "proxy.example.com"},
        {"org.gnome.system.proxy.https", "port", "3128"}},
       ""},
      {"gnome + PAC",
       {{"org.gnome.system.proxy", "mode", "auto"}},
       "function FindProxyForURL(url, host) { return 'PROXY proxy.example.com:3128; DIRECT'; }"},
  };
  // Qt is named so that it is loaded, as in the launcher: libraries it brings (ICU) are not counted.
  std::printf(
      "proxy_bench: asking the system for a request's proxy beside Qt %s, median of %lld questions asked "
      "again\n",
      qVersion(), runs);
  std::printf("%-12s %11s %11s %10s %10s %9s %7s  %-14s %s\n", "session", "first (ms)", "again (ms)", "kept (us)",
              "CPU/q (ms)", "RSS+ MiB", "dirty+", "libproxy here", "route (source)");
  for (const Session& session : sessions) run_session(session, runs, scratch.path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("proxy_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--runs", "--measure"}, "usage: proxy_bench [--runs N]");
    if (const long long runs = options.number("--measure", 0, 0); runs > 0) return measure(runs);
    return run(options.number("--runs", 20, 1));
  });
}
