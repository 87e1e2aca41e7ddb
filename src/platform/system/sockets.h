#pragma once

#include <cstdint>

namespace ketrona {

// Sockets of the launcher, all closed on exec: a browser or installer started meanwhile gets none.
// Each returns the descriptor, or -1 with the reason in errno.

// A TCP socket listening on 127.0.0.1:`port` with a backlog of one. Address reuse is off, so the
// port is refused while another socket holds it in any state. The port is released when the
// descriptor is closed or the process ends.
[[nodiscard]] int listen_on_loopback(std::uint16_t port);

// A new socket of the given family, type and protocol (the arguments of socket(2)), for a client
// library that would otherwise open it inheritable.
[[nodiscard]] int open_socket_closed_on_exec(int family, int type, int protocol);

}  // namespace ketrona
