#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ketrona {

// RFC 4648 section 4, with padding, no line breaks.
std::string base64_encode(std::string_view bytes);
// RFC 4648 section 5 (URL- and file-name-safe), padding removed.
std::string base64url_encode_unpadded(std::string_view bytes);
// Strict decoding of padded standard Base64: nothing but the alphabet, length a multiple of 4,
// padding only at the end, unused bits zero. Nothing on any other text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ketrona
