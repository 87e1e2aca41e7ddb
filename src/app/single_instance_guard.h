#pragma once

#include <cstdint>
#include <optional>

namespace ketrona {

// The listening guard socket on 127.0.0.1:port (address reuse off, close-on-exec), or nothing when it
// cannot be taken. Held until the process ends; the system releases the port then.
std::optional<int> acquire_singleton(std::uint16_t port);

}  // namespace ketrona
