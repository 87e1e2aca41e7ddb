#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ketrona {

// Whether the image of `version` already stands whole at `path`: a regular file (a link at the name is
// not followed) of at most `max_bytes`, whose bytes `signature` (raw) signs under the release key
// `public_key_base64` for this version and `platform_tag`. Then it need not be fetched again. Reads and
// hashes the file, about 0.3 s per 100 MB, and stops past `max_bytes`: no larger image is taken from
// the service either. A file that cannot be read counts as not there. Never throws.
bool signed_image_in_place(const std::filesystem::path& path, std::uintmax_t max_bytes,
                           std::string_view public_key_base64, std::string_view version, std::string_view platform_tag,
                           std::string_view signature) noexcept;

}  // namespace ketrona
