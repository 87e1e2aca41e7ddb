#include "service/login_token.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "base/base64.h"
#include "base/hex.h"

namespace ketrona {

std::string make_login_token() {
  std::array<unsigned char, kLoginTokenBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return base64url_encode_unpadded({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bool has_login_token_form(std::string_view text) {
  const auto url_safe = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  return text.size() == kLoginTokenLength && std::all_of(text.begin(), text.end(), url_safe);
}

std::string sign_token(std::string_view key, std::string_view token, std::string_view device_id, std::string_view ver) {
  try {
    if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return "";
    std::string message;
    message.reserve(token.size() + device_id.size() + ver.size() + 2);
    message.append(token).append("|").append(device_id).append("|").append(ver);

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
             &length) == nullptr) {
      return "";
    }
    return lower_hex(std::span(digest.data(), length));
  } catch (...) {
    return "";
  }
}

}  // namespace ketrona
