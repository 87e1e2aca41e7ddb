#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ketrona {

// What a release signature covers: the image's SHA-256 (64 lower-case hex digits) bound to the version
// it is offered as and the platform it is for, so that a signed image can be offered neither as
// another version nor to the other platform.
std::string image_signature_message(std::string_view version, std::string_view platform_tag,
                                    std::string_view sha256_hex);

// The raw bytes of an Ed25519 signature given as standard Base64 (64 bytes), or nothing.
std::optional<std::string> decode_image_signature(std::string_view base64);

// Whether `signature` (raw bytes) is an Ed25519 signature of `message` by the key whose raw 32 bytes
// `public_key_base64` holds in standard Base64. False for a key or signature of the wrong form.
bool verify_image_signature(std::string_view public_key_base64, std::string_view message, std::string_view signature);

}  // namespace ketrona
