#include "update/stale_update_files.h"

#include <system_error>

namespace ketrona {
namespace {

constexpr std::string_view kPrefix = "KetRona_";
constexpr std::string_view kTemporarySuffix = ".part";

}  // namespace

bool is_stale_update_file(std::string_view name, std::string_view image_extension, const VersionValue& own_version) {
  if (!name.starts_with(kPrefix)) return false;
  if (name.ends_with(kTemporarySuffix)) return true;
  if (!name.ends_with(image_extension) || name.size() < kPrefix.size() + image_extension.size()) return false;
  const std::string_view version = name.substr(kPrefix.size(), name.size() - kPrefix.size() - image_extension.size());
  return parse_version(version) <= own_version;
}

void remove_stale_update_files(const std::filesystem::path& directory, std::string_view image_extension,
                               const VersionValue& own_version) noexcept {
  try {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
      // The entry's own type: a link is not followed.
      std::error_code unknown;
      if (entry->symlink_status(unknown).type() != std::filesystem::file_type::regular) continue;
      if (!is_stale_update_file(entry->path().filename().string(), image_extension, own_version)) continue;
      std::error_code stays;
      std::filesystem::remove(entry->path(), stays);
    }
  } catch (...) {
    // What could not be looked at stays, until the next start.
  }
}

}  // namespace ketrona
