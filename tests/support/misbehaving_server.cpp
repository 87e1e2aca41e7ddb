#include "support/misbehaving_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/system/sockets.h"

namespace ketrona::testing {
namespace {

constexpr int kSliceMs = 50;  // how often a waiting server looks whether it is being stopped

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A TCP socket bound to an ephemeral port of 127.0.0.1.
LoopbackSocket bind_loopback() {
  const int fd = open_socket_closed_on_exec(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    fail("bind 127.0.0.1");
  }
  return {fd, ntohs(address.sin_port)};
}

// The head of an HTTP request ends at its blank line; a TLS hello (a handshake record, 0x16) is all
// that a plain server waits for before it answers.
bool request_arrived(std::string_view head) {
  return head.starts_with('\x16') || head.find("\r\n\r\n") != std::string_view::npos;
}

}  // namespace

LoopbackSocket listen_loopback(int backlog) {
  const LoopbackSocket bound = bind_loopback();
  if (::listen(bound.fd, backlog) != 0) {
    ::close(bound.fd);
    fail("listen");
  }
  return bound;
}

void send_all(int fd, std::string_view data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the peer went away: nothing left to send to
    sent += static_cast<std::size_t>(n);
  }
}

std::string loopback_url(std::string_view scheme, int port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

MisbehavingServer::MisbehavingServer(std::string answer, Ending ending, std::chrono::milliseconds byte_pause)
    : answer_(std::move(answer)),
      ending_(ending),
      byte_pause_(byte_pause),
      listener_(listen_loopback(8)),
      thread_([this] { serve(); }) {}

MisbehavingServer::~MisbehavingServer() {
  stopping_ = true;
  thread_.join();
  for (const int fd : held_) ::close(fd);
  ::close(listener_.fd);
}

std::string MisbehavingServer::url(std::string_view scheme) const { return loopback_url(scheme, listener_.port); }

bool MisbehavingServer::wait_readable(int fd, bool& readable) const {
  pollfd watched{fd, POLLIN, 0};
  readable = ::poll(&watched, 1, kSliceMs) > 0;
  return !stopping_;
}

void MisbehavingServer::serve() {
  for (bool readable = false; wait_readable(listener_.fd, readable);) {
    if (!readable) continue;
    if (const int connection = accept_closed_on_exec(listener_.fd); connection >= 0) answer(connection);
  }
}

void MisbehavingServer::answer(int connection) {
  // The whole request head is read first, so that an orderly close is not turned into a reset by
  // unread data.
  std::string head;
  while (!request_arrived(head)) {
    bool readable = false;
    char buffer[4096];
    if (!wait_readable(connection, readable)) break;
    if (!readable) continue;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (!request_arrived(head)) {
    ::close(connection);
    return;
  }
  ++requests_;
  if (byte_pause_.count() == 0) {
    send_all(connection, answer_);
  } else if (!trickle(connection)) {
    ::close(connection);
    return;
  }
  switch (ending_) {
    case Ending::kStaySilent: held_.push_back(connection); return;
    case Ending::kClose: ::shutdown(connection, SHUT_WR); break;
    case Ending::kReset: {
      const linger abort_on_close{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      break;
    }
  }
  ::close(connection);
}

bool MisbehavingServer::trickle(int connection) const {
  for (const char byte : answer_) {
    for (auto waited = std::chrono::milliseconds(0); waited < byte_pause_;
         waited += std::chrono::milliseconds(kSliceMs)) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::min(byte_pause_ - waited, std::chrono::milliseconds(kSliceMs)));
    }
    if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

UnacceptingListener::UnacceptingListener() : listener_(listen_loopback(0)) {
  // A backlog of 0 still lets the kernel queue a connection or so: connect until one stays pending.
  const sockaddr_in address = loopback_address(listener_.port);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open_socket_closed_on_exec(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    queued_.push_back(fd);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) break;
    pollfd connecting{fd, POLLOUT, 0};
    if (::poll(&connecting, 1, 200) == 0) return;  // this one cannot complete: the queue is full
  }
  close_all();
  throw std::runtime_error("UnacceptingListener: cannot fill the accept queue");
}

UnacceptingListener::~UnacceptingListener() { close_all(); }

void UnacceptingListener::close_all() {
  for (const int fd : queued_) ::close(fd);
  queued_.clear();
  ::close(listener_.fd);
}

std::string UnacceptingListener::url(std::string_view scheme) const { return loopback_url(scheme, listener_.port); }

int refused_port() {
  const LoopbackSocket bound = bind_loopback();
  ::close(bound.fd);
  return bound.port;
}

}  // namespace ketrona::testing
