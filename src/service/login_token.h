#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ketrona {

inline constexpr std::size_t kLoginTokenBytes = 32;
inline constexpr std::size_t kLoginTokenLength = 43;  // URL-safe Base64 of 32 bytes, unpadded

// A fresh one-time login token from the system's secure random source.
// Throws std::runtime_error when the random source fails.
std::string make_login_token();

// True for exactly kLoginTokenLength characters of the URL-safe Base64 alphabet.
bool has_login_token_form(std::string_view text);

// HMAC-SHA-256 over "token|device id|version" with the key's bytes as they stand, as 64 lower-case hex digits;
// "" when the digest cannot be made.
std::string sign_token(std::string_view key, std::string_view token, std::string_view device_id, std::string_view ver);

}  // namespace ketrona
