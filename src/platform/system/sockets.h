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

// The next connection a listening socket accepted (accept(2)), closed on exec.
[[nodiscard]] int accept_closed_on_exec(int listener);

// A pipe (pipe(2)) whose two ends are closed on exec; false with the reason in errno. Where the system
// cannot make them so at once (macOS), a child started by another thread at that very moment may
// inherit them: the launcher's own children get no descriptor beyond 0 to 2 anyway.
[[nodiscard]] bool pipe_closed_on_exec(int ends[2]);

}  // namespace ketrona
