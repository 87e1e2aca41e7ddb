#pragma once

#include <string>

namespace ketrona {

// The operating system's own name and version: "Debian GNU/Linux 12 (bookworm)", "macOS 14.4.1";
// its bare kind when they cannot be read. Never throws.
std::string os_release() noexcept;

}  // namespace ketrona
