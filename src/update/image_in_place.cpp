#include "update/image_in_place.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/system/file_read.h"
#include "update/image_signature.h"
#include "update/sha256_stream.h"

namespace ketrona {

bool signed_image_in_place(const std::filesystem::path& path, std::uintmax_t max_bytes,
                           std::string_view public_key_base64, std::string_view version, std::string_view platform_tag,
                           std::string_view signature) noexcept {
  try {
    Sha256Stream digest;
    std::uintmax_t size = 0;
    const bool regular = read_regular_file(path, [&](std::string_view piece) {
      size += piece.size();
      if (size > max_bytes) throw std::length_error("larger than an image may be");
      digest.add(piece);
    });
    if (!regular) return false;
    const std::string message = image_signature_message(version, platform_tag, digest.finish_hex());
    return verify_image_signature(public_key_base64, message, signature);
  } catch (const std::exception&) {
    // Unreadable or too large: fetched anew, and the new image put in its place.
    return false;
  }
}

}  // namespace ketrona
