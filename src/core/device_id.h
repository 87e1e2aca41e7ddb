#pragma once

#include <string>
#include <string_view>

namespace ketrona {

// App-specific device identifier: SHA-256 (hex) of a salted platform id, so the raw id never leaves.
// "" for an empty raw id.
std::string derive_device_id(std::string_view raw_platform_id);

// The device identifier of this machine, or "" when none can be obtained. Never throws.
std::string read_device_id();

// "ABCDEFGH…MNOP": what the log may show of an identifier.
std::string masked_device_id(std::string_view device_id);

}  // namespace ketrona
