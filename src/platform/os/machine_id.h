#pragma once

#include <string>

namespace ketrona {

// The platform's own stable machine identifier (macOS: IOPlatformUUID; Linux: /etc/machine-id),
// or "" when it cannot be read. Never throws.
std::string read_platform_machine_id();

}  // namespace ketrona
