#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ketrona {

// A socket listening on a TCP port of the loopback address, or of every address (which takes the
// loopback one too), as the system tells of it.
struct PortListener {
  uid_t uid = 0;                  // the user that owns the socket
  std::optional<pid_t> pid = {};  // the process that holds it, when it is one of this user's
  std::string program = {};       // that process's name
};

// Who listens on `port` of 127.0.0.1, where the system tells whose a socket is (Linux: its tables of
// TCP sockets, which every user may read). Nothing when nobody listens there, or the system does not
// tell (macOS tells only an administrator).
std::optional<PortListener> loopback_listener(std::uint16_t port);

}  // namespace ketrona
