#include "platform/system/port_listener.h"

namespace ketrona {

// Only an administrator may see other users' sockets on macOS, so whose one is cannot be told.
std::optional<PortListener> loopback_listener(std::uint16_t) { return std::nullopt; }

}  // namespace ketrona
