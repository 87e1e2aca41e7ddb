#include "support/silent_name_servers.h"

// Network and mount namespaces are Linux's; elsewhere the run reports that it could not be isolated.
#if defined(__linux__)

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The caller's user becomes root of its new user namespace, as `unshare -r` does.
bool map_to_root(uid_t uid, gid_t gid) {
  try {
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// False when the system allows this process no network and mount namespaces of its own.
bool enter_private_namespaces() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const int user = uid == 0 ? 0 : CLONE_NEWUSER;
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS | user) != 0) return false;
  if (user != 0 && !map_to_root(uid, gid)) return false;
  // What is mounted from here on stays in this namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw system_failure("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  if (!up) throw system_failure("cannot bring the loopback up");
}

void mount_over(const fs::path& file, const fs::path& target) {
  if (::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw system_failure("cannot mount over " + target.string());
  }
}

std::string server_address(int index) { return "127.0.0." + std::to_string(2 + index); }

// A name server that takes queries into its socket's queue and never reads or answers them.
int silent_server(int index) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  ::inet_pton(AF_INET, server_address(index).c_str(), &address.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw system_failure("cannot listen on " + server_address(index) + ":53");
  }
  return fd;
}

int queued_datagrams(int fd) {
  int count = 0;
  std::array<char, 512> datagram{};
  while (::recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT) >= 0) ++count;
  return count;
}

// The child's part: its result as JSON, for the parent.
nlohmann::json run_isolated(const fs::path& dir, int servers, const std::string& options,
                            const std::function<std::string()>& body) {
  nlohmann::json result = {{"isolated", false}, {"failure", ""}, {"report", ""}, {"queries", 0}};
  if (!enter_private_namespaces()) return result;
  result["isolated"] = true;
  try {
    bring_loopback_up();
    std::vector<int> sockets;
    std::string resolv_conf;
    for (int i = 0; i < servers; ++i) {
      sockets.push_back(silent_server(i));
      resolv_conf += "nameserver " + server_address(i) + "\n";
    }
    resolv_conf += "options " + options + "\n";
    write_file(dir / "resolv.conf", resolv_conf);
    mount_over(dir / "resolv.conf", "/etc/resolv.conf");
    if (fs::exists("/etc/nsswitch.conf")) {
      write_file(dir / "nsswitch.conf", "hosts: files dns\n");
      mount_over(dir / "nsswitch.conf", "/etc/nsswitch.conf");
    }
    result["report"] = body();
    int queries = 0;
    for (const int fd : sockets) queries += queued_datagrams(fd);
    result["queries"] = queries;
  } catch (const std::exception& e) {
    result["failure"] = e.what();
  }
  return result;
}

// Everything the child writes until it closes its end, or what came by the deadline.
std::string read_until_closed(int fd, Clock::time_point deadline, bool& closed) {
  std::string text;
  std::array<char, 4096> buffer{};
  closed = false;
  while (!closed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) text.append(buffer.data(), static_cast<std::size_t>(got));
    closed = got == 0 || (got < 0 && errno != EINTR);
  }
  return text;
}

}  // namespace

SilentNetworkRun run_with_silent_name_servers(int servers, const std::string& options,
                                              const std::function<std::string()>& body, std::chrono::seconds limit) {
  const TempDir dir;
  std::array<int, 2> channel{};
  if (::pipe2(channel.data(), O_CLOEXEC) != 0) throw system_failure("pipe2");
  const auto deadline = Clock::now() + limit;
  const pid_t child = ::fork();
  if (child < 0) throw system_failure("fork");
  if (child == 0) {
    // No exit handlers: they belong to the test process.
    ::close(channel[0]);
    try {
      const std::string text = run_isolated(dir.path(), servers, options, body).dump();
      for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = ::write(channel[1], text.data() + sent, text.size() - sent);
        if (wrote <= 0) ::_exit(1);
        sent += static_cast<std::size_t>(wrote);
      }
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  bool closed = false;
  const std::string text = read_until_closed(channel[0], deadline, closed);
  ::close(channel[0]);
  if (!closed) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);

  SilentNetworkRun run;
  if (!closed) {
    run.isolated = true;
    run.failure = "did not end within " + std::to_string(limit.count()) + " s";
    return run;
  }
  const auto result = nlohmann::json::parse(text, nullptr, false);
  if (!result.is_object()) {
    run.isolated = true;
    run.failure = "ended without a report (wait status " + std::to_string(status) + ")";
    return run;
  }
  run.isolated = result.value("isolated", false);
  run.failure = result.value("failure", "");
  run.report = result.value("report", "");
  run.queries = result.value("queries", 0);
  return run;
}

}  // namespace ketrona::testing

#else

namespace ketrona::testing {

SilentNetworkRun run_with_silent_name_servers(int, const std::string&, const std::function<std::string()>&,
                                              std::chrono::seconds) {
  return {};
}

}  // namespace ketrona::testing

#endif
