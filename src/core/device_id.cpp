#include "core/device_id.h"

#include <openssl/sha.h>

#include "base/hex.h"
#include "base/text.h"
#include "platform/os/machine_id.h"

namespace ketrona {
namespace {

// Keeps the identifier ours: another program hashing the same platform id gets another value.
constexpr std::string_view kSalt = "ketrona-launcher/device-id/v1:";

}  // namespace

std::string derive_device_id(std::string_view raw_platform_id) {
  const std::string_view raw = trimmed(raw_platform_id);
  if (raw.empty()) return "";
  const std::string message = std::string(kSalt) + std::string(raw);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  return lower_hex(digest);
}

std::string read_device_id() {
  try {
    return derive_device_id(read_platform_machine_id());
  } catch (...) {
    return "";
  }
}

std::string masked_device_id(std::string_view device_id) {
  // Characters are ASCII here (a hex digest); a service-independent mask needs no UTF-8 care.
  const std::string_view head = device_id.substr(0, 8);
  const std::string_view tail = device_id.size() > 4 ? device_id.substr(device_id.size() - 4) : device_id;
  return std::string(head) + "\u2026" + std::string(tail);
}

}  // namespace ketrona
