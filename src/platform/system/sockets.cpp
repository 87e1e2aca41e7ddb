#include "platform/system/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ketrona {

// Linux makes descriptors closed on exec as it makes them; elsewhere they are marked right after.
#ifndef __linux__
namespace {

// The descriptor, closed on exec; -1 stays -1 with its errno.
int closed_on_exec(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace
#endif

int listen_on_loopback(std::uint16_t port) {
  const int fd = open_socket_closed_on_exec(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int reuse = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int open_socket_closed_on_exec(int family, int type, int protocol) {
#ifdef __linux__
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
  return closed_on_exec(::socket(family, type, protocol));
#endif
}

int accept_closed_on_exec(int listener) {
#ifdef __linux__
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
  return closed_on_exec(::accept(listener, nullptr, nullptr));
#endif
}

bool pipe_closed_on_exec(int ends[2]) {
#ifdef __linux__
  return ::pipe2(ends, O_CLOEXEC) == 0;
#else
  if (::pipe(ends) != 0) return false;
  closed_on_exec(ends[0]);
  closed_on_exec(ends[1]);
  return true;
#endif
}

}  // namespace ketrona
