#include "update/image_in_place.h"

#include <exception>
#include <string>

#include "platform/system/file_read.h"
#include "update/image_signature.h"
#include "update/sha256_stream.h"

namespace ketrona {

bool signed_image_in_place(const std::filesystem::path& path, std::string_view public_key_base64,
                           std::string_view version, std::string_view platform_tag,
                           std::string_view signature) noexcept {
  try {
    Sha256Stream digest;
    if (!read_regular_file(path, [&digest](std::string_view piece) { digest.add(piece); })) return false;
    const std::string message = image_signature_message(version, platform_tag, digest.finish_hex());
    return verify_image_signature(public_key_base64, message, signature);
  } catch (const std::exception&) {
    // Unreadable: fetched anew, and the new image put in its place.
    return false;
  }
}

}  // namespace ketrona
