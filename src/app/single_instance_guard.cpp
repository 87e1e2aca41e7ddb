#include "app/single_instance_guard.h"

#include "platform/system/sockets.h"

namespace ketrona {

std::optional<int> acquire_singleton(std::uint16_t port) {
  const int fd = listen_on_loopback(port);
  if (fd < 0) return std::nullopt;
  return fd;
}

}  // namespace ketrona
