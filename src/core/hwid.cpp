#include "core/hwid.h"

#include <openssl/sha.h>

#include <cstdio>

#include "platform/machine_id.h"

namespace ketrona {
namespace {

// Keeps the identifier ours: another program hashing the same platform id gets another value.
constexpr std::string_view kSalt = "ketrona-launcher/device-id/v1:";

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string derive_hwid(std::string_view raw_platform_id) {
  const std::string_view raw = trimmed(raw_platform_id);
  if (raw.empty()) return "";
  const std::string message = std::string(kSalt) + std::string(raw);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  std::string hex(2 * SHA256_DIGEST_LENGTH, '0');
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(&hex[2 * i], 3, "%02x", digest[i]);
  return hex;
}

std::string _get_hwid() {
  try {
    return derive_hwid(read_platform_machine_id());
  } catch (...) {
    return "";
  }
}

std::string masked_hwid(std::string_view hwid) {
  // Characters are ASCII here (a hex digest); a service-independent mask needs no UTF-8 care.
  const std::string_view head = hwid.substr(0, 8);
  const std::string_view tail = hwid.size() > 4 ? hwid.substr(hwid.size() - 4) : hwid;
  return std::string(head) + "\u2026" + std::string(tail);
}

}  // namespace ketrona
