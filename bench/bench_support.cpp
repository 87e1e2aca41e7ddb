#include "bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "devcert/devcert.h"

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

}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PanelStandIn::PanelStandIn(const std::filesystem::path& dir) {
  const auto certificates = devcert::ensure(dir);
  ca_file_ = certificates.ca.string();
  server_ = std::make_unique<httplib::SSLServer>(certificates.server.c_str(), certificates.server_key.c_str());
  const auto json = [](const char* body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
  };
  server_->Get("/api/maintenance-status", json(R"({"active": false})"));
  server_->Post("/api/register-token", json("{}"));
  server_->Get("/api/downloads", json(R"({"version": "2.0.2"})"));
  server_->Get("/api/launcher/poll", [this](const httplib::Request&, httplib::Response& res) {
    ++polls_;
    res.set_content(R"({"notifications": []})", "application/json");
  });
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

Child::~Child() {
  if (status_) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for(std::chrono::seconds(3))) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) {
      status_ = status_of(wait_status);
    } else if (std::chrono::steady_clock::now() >= end) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

int Child::wait() {
  while (!status_) {
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, 0) == pid_) status_ = status_of(wait_status);
  }
  return *status_;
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
  return usage;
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

}  // namespace ketrona::bench
