#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "build_config.h"
#include "core/event_log.h"
#include "core/settings.h"
#include "devcert/devcert.h"
#include "platform/os/os_profile.h"
#include "platform/system/sockets.h"

extern char** environ;

namespace ketrona::bench {
namespace {

std::vector<std::string> environment_with(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (const auto eq = entry.find('='); eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + '=' += value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int entries_in(const std::filesystem::path& dir) {
  std::error_code ec;
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir, ec), {}));
}

// Xvfb reports the display number it chose on descriptor 3 once it is ready.
std::string start_display(std::optional<Child>& xvfb, const std::filesystem::path& log) {
  int ends[2];
  if (!pipe_closed_on_exec(ends)) throw std::runtime_error("pipe");
  const int write_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
               EnvChanges{}, log, write_end);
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
  number.resize(number.find('\n'));
  return number.insert(0, 1, ':');
}

bool launcher_logged(const std::filesystem::path& log_file, const std::string& wanted) {
  const auto key = parse_log_key(build::kLogKeyHex);
  std::ifstream in(log_file);
  for (std::string line; std::getline(in, line);) {
    const auto entry = read_log_record(line, key);
    if (entry && entry->size() > 22 && entry->substr(22) == wanted) return true;
  }
  return false;
}

}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PanelStandIn::PanelStandIn(const std::filesystem::path& dir, PanelBehaviour behaviour)
    : behaviour_(std::move(behaviour)) {
  const auto certificates = devcert::ensure(dir);
  ca_file_ = certificates.ca.string();
  server_ = std::make_unique<httplib::SSLServer>(certificates.server.c_str(), certificates.server_key.c_str());
  const auto json = [](const char* body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
  };
  server_->Get("/api/maintenance-status", json(R"({"active": false})"));
  server_->Post("/api/register-token", json("{}"));
  server_->Get("/api/downloads", json(R"({"version": "2.0.2"})"));
  server_->Get("/api/launcher/poll", [this](const httplib::Request& req, httplib::Response& res) {
    const bool counted = behaviour_.polling_device.empty() || req.get_param_value("hwid") == behaviour_.polling_device;
    const int poll = counted ? ++polls_ : 0;
    res.set_content(counted && behaviour_.poll_answer ? behaviour_.poll_answer(poll) : R"({"notifications": []})",
                    "application/json");
  });
  if (behaviour_.requests_per_connection > 0) server_->set_keep_alive_max_count(behaviour_.requests_per_connection);
  if (behaviour_.idle_seconds > 0) server_->set_keep_alive_timeout(behaviour_.idle_seconds);
  // As services commonly do; without it an answer's head and body can wait out the client's delayed ACK.
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PanelStandIn::~PanelStandIn() {
  server_->stop();
  thread_.join();
}

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& output,
             int fd3) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(env);
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output.empty() ? "/dev/null" : output.string();
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (fd3 >= 0) ::posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  const int err = ::posix_spawnp(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + argv.front());
}

bool Child::reap(int options) {
  int wait_status = 0;
  rusage usage{};
  if (::wait4(pid_, &wait_status, options, &usage) != pid_) return false;
  status_ = status_of(wait_status);
  cpu_seconds_ = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return true;
}

Child::~Child() { stop(); }

void Child::stop() {
  if (status_) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for(std::chrono::seconds(3))) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!status_ && !reap(WNOHANG) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int Child::wait() {
  while (!status_) reap(0);
  return *status_;
}

VirtualTray::VirtualTray(const std::filesystem::path& dir) : display_(start_display(xvfb_, dir / "xvfb.log")) {
  tray_host_.emplace(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24"},
                     EnvChanges{{"DISPLAY", display_}}, dir / "trayer.log");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // trayer takes the tray selection
}

std::string VirtualTray::missing_program() {
  for (const char* program : {"Xvfb", "trayer"}) {
    if (installed(program).empty()) return program;
  }
  return "";
}

EnvChanges VirtualTray::desktop(const std::filesystem::path& home, const std::filesystem::path& runtime) const {
  return {{"DISPLAY", display_},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"XDG_RUNTIME_DIR", runtime.string()},
          {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"HOME", home.string()}};
}

void wait_for_tray_item(Child& launcher, const std::filesystem::path& home) {
  UserEnvironment env;
  env.home = home;
  const auto log_file = linux_profile().data_dirs(env).front() / kLogFileName;
  const std::string started = "[INFO] Menu-bar item started.";
  for (int i = 0; i < 300 && !launcher_logged(log_file, started); ++i) {
    if (launcher.wait_for(std::chrono::milliseconds(100))) {
      throw std::runtime_error("the launcher ended before its tray item started");
    }
  }
  if (!launcher_logged(log_file, started)) throw std::runtime_error("the launcher shows no tray item");
}

ProcessUsage usage_of(pid_t pid) {
  ProcessUsage usage;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces: utime and stime are
  // the 14th and 15th fields of the whole line.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  if (values.size() > 12) {
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    usage.cpu_seconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto kib = [&] { return std::stod(line.substr(line.find(':') + 1)) / 1024; };
    if (line.starts_with("VmRSS:")) usage.rss_mib = kib();
    if (line.starts_with("VmHWM:")) usage.peak_rss_mib = kib();
  }
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Private_Dirty:")) usage.dirty_mib = std::stod(line.substr(line.find(':') + 1)) / 1024;
  }
  return usage;
}

double thread_cpu_seconds(pid_t pid) {
  double seconds = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream fields(read_whole(task.path() / "schedstat"));
    double on_cpu_ns = 0;
    if (fields >> on_cpu_ns) seconds += on_cpu_ns / 1e9;
  }
  return seconds;
}

ResidentFigures resident_figures(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  return {
      .rss_mib = usage_of(pid).rss_mib, .threads = entries_in(proc / "task"), .descriptors = entries_in(proc / "fd")};
}

std::filesystem::path trust_like_the_launcher(const PanelStandIn& service, const std::filesystem::path& dir) {
  std::filesystem::path bundle = dir / "trusted.pem";
  std::ofstream out(bundle);
  for (const std::filesystem::path& part :
       {std::filesystem::path("/etc/ssl/certs/ca-certificates.crt"), std::filesystem::path(service.ca_file())}) {
    std::ifstream in(part);
    out << in.rdbuf();
  }
  return bundle;
}

std::string installed(const std::string& program) {
  const char* search = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
  std::istringstream path(search != nullptr ? search : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double monotonic_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

BenchOptions::BenchOptions(int argc, char** argv, const std::vector<std::string>& known, std::string usage)
    : usage_(std::move(usage)) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || std::find(known.begin(), known.end(), args[i]) == known.end()) {
      throw std::invalid_argument(usage_);
    }
    values_[args[i]] = args[i + 1];
  }
}

long long BenchOptions::number(const std::string& name, long long fallback, long long minimum) const {
  const auto it = values_.find(name);
  const long long value = it == values_.end() ? fallback : std::stoll(it->second);
  if (value < minimum) throw std::invalid_argument(name + " must be at least " + std::to_string(minimum));
  return value;
}

std::string BenchOptions::text(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

int bench_main(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace ketrona::bench
