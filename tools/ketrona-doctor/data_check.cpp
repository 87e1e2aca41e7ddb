// The data directory: the log, the app window's browser profile and update images live there.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/settings.h"
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "data";

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The size of the update image, finished or not, that an update check wrote last: the room the next
// one will want.
std::uintmax_t last_image_size(const std::filesystem::path& dir, const std::string& extension) {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type newest{};
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with("KetRona_") || !(name.ends_with(extension) || name.ends_with(extension + ".part"))) continue;
    std::error_code file_ec;
    if (!entry->is_regular_file(file_ec)) continue;
    const auto written = entry->last_write_time(file_ec);
    if (!file_ec && written >= newest) {
      newest = written;
      size = entry->file_size(file_ec);
    }
  }
  return size;
}

}  // namespace

CheckResult check_data(const DoctorContext& ctx) {
  const std::filesystem::path& dir = ctx.settings.data_directory;
  const std::string where = dir.string();
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0) {
    if (errno == ENOENT) return warn(kName, where + " is not there yet", "Start Ketrona once: it makes it at start.");
    return fail(kName, "cannot look at " + where + ": " + std::generic_category().message(errno),
                "Check the permissions of the folders above it.");
  }
  if (!S_ISDIR(status.st_mode)) {
    return fail(kName, where + " is no folder", "Move it out of the way; Ketrona makes the folder at its next start.");
  }
  if (status.st_uid != ::geteuid()) {
    return fail(kName, where + " belongs to " + user_name(status.st_uid) + ", not to you",
                "Give it back to yourself: sudo chown -R " + user_name(::geteuid()) + " '" + where + "'");
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return fail(kName, "cannot write in " + where + ": " + std::generic_category().message(errno),
                "Make it writable for yourself (chmod 700), or free the disk that is read-only.");
  }
  struct statvfs disk {};
  const bool disk_known = ::statvfs(dir.c_str(), &disk) == 0;
  const std::uintmax_t free_bytes = disk_known ? std::uintmax_t{disk.f_bavail} * disk.f_frsize : 0;
  const std::uintmax_t image = last_image_size(dir, ctx.profile.update_extension);
  if (disk_known && free_bytes < image) {
    return warn(
        kName,
        where + ": " + byte_size(free_bytes) + " free, less than the last update image (" + byte_size(image) + ")",
        "Free some space on that disk, or the next update cannot be downloaded.");
  }
  if ((status.st_mode & 077) != 0) {
    return warn(kName, where + " is open to other users (mode " + mode_text(status.st_mode) + ")",
                "Start Ketrona once (it closes it at start), or run: chmod 700 '" + where + "'");
  }
  std::string detail = where + ": yours alone, writable";
  if (disk_known) detail += ", " + byte_size(free_bytes) + " free";
  if (image > 0) detail += " (last update image " + byte_size(image) + ")";
  return ok(kName, detail);
}

}  // namespace ketrona::doctor
