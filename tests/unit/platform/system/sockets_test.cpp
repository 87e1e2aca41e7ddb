#include "platform/system/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ketrona {
namespace {

bool closed_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

sockaddr_in local_address(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address;
}

TEST(ListenOnLoopback, HoldsThePortOnLoopbackUntilClosed) {
  const int held = listen_on_loopback(0);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(closed_on_exec(held));
  const sockaddr_in address = local_address(held);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  const std::uint16_t port = ntohs(address.sin_port);

  errno = 0;
  EXPECT_EQ(listen_on_loopback(port), -1);
  EXPECT_EQ(errno, EADDRINUSE);

  ::close(held);
  const int again = listen_on_loopback(port);
  EXPECT_GE(again, 0) << "a closed guard frees its port";
  ::close(again);
}

TEST(OpenSocketClosedOnExec, OpensEachKindClosedOnExec) {
  for (const int family : {AF_INET, AF_INET6}) {
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
      const int fd = open_socket_closed_on_exec(family, type, 0);
      if (fd < 0 && family == AF_INET6 && errno == EAFNOSUPPORT) continue;  // a host without IPv6
      ASSERT_GE(fd, 0) << family << " " << type;
      EXPECT_TRUE(closed_on_exec(fd)) << family << " " << type;
      ::close(fd);
    }
  }
}

}  // namespace
}  // namespace ketrona
