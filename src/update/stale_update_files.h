#pragma once

#include <filesystem>
#include <string_view>

#include "update/version.h"

namespace ketrona {

// Whether a file of this name in the data directory is one the updater left and nobody needs any more:
// "KetRona_" + anything + ".part", the temporary file of a download that broke off, or "KetRona_" +
// version + `image_extension`, the image of a version not newer than `own_version`.
bool is_stale_update_file(std::string_view name, std::string_view image_extension, const VersionValue& own_version);

// Removes the stale update files directly inside `directory`: regular files only, never a link (nor
// what it points at) or anything else, and nothing in a subdirectory. Returns once every removal was
// tried; never fails.
// REQUIRES: no update check runs (its temporary file would be removed under it).
void remove_stale_update_files(const std::filesystem::path& directory, std::string_view image_extension,
                               const VersionValue& own_version) noexcept;

}  // namespace ketrona
