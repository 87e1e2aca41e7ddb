#pragma once

#include <string>

namespace ketrona {

// The operating system's own name and version and its kernel's, as one line: "Debian GNU/Linux 12
// (bookworm), Linux 6.1.0-18-amd64 x86_64", "macOS 14.4.1, Darwin 23.4.0 arm64". What cannot be
// read is left out. Never throws.
std::string os_release() noexcept;

}  // namespace ketrona
