#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/base64.h"
#include "platform/system/sockets.h"

namespace ketrona::testing {
namespace {

constexpr int kSliceMs = 50;  // how often a waiting thread looks whether the proxy is being stopped
constexpr std::size_t kMaxHead = 16 * 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The value of a header in a request head, "" when it is missing.
std::string header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || lower(line.substr(0, colon)) != lower(name)) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

// The request line's method and target.
std::pair<std::string, std::string> request_of(const std::string& head) {
  std::istringstream words(head.substr(0, head.find("\r\n")));
  std::string method, target;
  words >> method >> target;
  return {method, target};
}

// The port of a CONNECT target on 127.0.0.1 (or localhost); 0 for any other.
int loopback_port(const std::string& target) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string::npos ||
      (target.substr(0, colon) != "127.0.0.1" && target.substr(0, colon) != "localhost")) {
    return 0;
  }
  int port = 0;
  const char* digits = target.data() + colon + 1;
  const auto [end, error] = std::from_chars(digits, target.data() + target.size(), port);
  return error == std::errc() && end == target.data() + target.size() ? port : 0;
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Length: 0\r\nConnection: close\r\n";
}

int connect_loopback(int port) {
  const int fd = open_socket_closed_on_exec(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

ConnectProxy::ConnectProxy(Options options)
    : options_(std::move(options)), listener_(listen_loopback(16)), thread_([this] { serve(); }) {}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  thread_.join();
  for (auto& tunnel : tunnels_) tunnel.join();
  ::close(listener_.fd);
}

std::vector<std::string> ConnectProxy::targets() const {
  const std::lock_guard lock(mutex_);
  return targets_;
}

bool ConnectProxy::carried(int port) const {
  const std::lock_guard lock(mutex_);
  return ports_.contains(port);
}

void ConnectProxy::serve() {
  while (!stopping_) {
    pollfd listening{listener_.fd, POLLIN, 0};
    if (::poll(&listening, 1, kSliceMs) <= 0) continue;
    if (const int client = accept_closed_on_exec(listener_.fd); client >= 0) {
      tunnels_.emplace_back([this, client] { tunnel(client); });
    }
  }
}

std::string ConnectProxy::refusal(const std::string& head) {
  const auto [method, target] = request_of(head);
  if (method != "CONNECT") return status_line(405);
  {
    const std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  if (!options_.login.empty() && header(head, "Proxy-Authorization") != "Basic " + base64_encode(options_.login)) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
           "Content-Length: 0\r\n";
  }
  if (options_.refuse_with != 0) return status_line(options_.refuse_with);
  if (loopback_port(target) == 0) return status_line(502);
  return "";
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead && !stopping_) {
    pollfd reading{client, POLLIN, 0};
    if (::poll(&reading, 1, kSliceMs) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const bool whole_head = head.find("\r\n\r\n") != std::string::npos;
  const std::string refused = whole_head ? refusal(head) : "";
  const int server = whole_head && refused.empty() ? connect_loopback(loopback_port(request_of(head).second)) : -1;
  if (whole_head) {
    if (!refused.empty()) {
      send_all(client, refused + "\r\n");
    } else if (server < 0) {
      send_all(client, status_line(502) + "\r\n");
    } else {
      {
        const std::lock_guard lock(mutex_);
        ports_.insert(local_port(server));
      }
      send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    }
  }
  // Both ways until either side closes or the proxy stops.
  for (pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}}; server >= 0 && !stopping_;) {
    if (::poll(ends, 2, kSliceMs) <= 0) continue;
    bool open = true;
    for (int from = 0; from < 2 && open; ++from) {
      if (ends[from].revents == 0) continue;
      char buffer[16384];
      const ssize_t n = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
      open = n > 0;
      if (open) send_all(ends[1 - from].fd, {buffer, static_cast<std::size_t>(n)});
    }
    if (!open) break;
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace ketrona::testing
