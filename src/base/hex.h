#pragma once

#include <span>
#include <string>

namespace ketrona {

// Two lower-case hexadecimal digits per byte, as digests and signatures are written.
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace ketrona
