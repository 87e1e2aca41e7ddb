#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ketrona {

int create_new_file(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL alone already refuses a link at the name; O_NOFOLLOW says so once more.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool make_directory(const std::filesystem::path& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

void restrict_to_owner(const std::filesystem::path& path) {
  constexpr mode_t kGroupAndOthers = 077;
  struct stat named {};
  if (::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if ((named.st_mode & kGroupAndOthers) == 0 || named.st_uid != ::geteuid()) return;
  if (!S_ISDIR(named.st_mode) && !S_ISREG(named.st_mode)) return;
  // Changed through a descriptor of the very file looked at: should the name have been replaced by a
  // link meanwhile, the open refuses it, and any other file fails the comparison.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    [[maybe_unused]] const int ignored = ::fchmod(fd, opened.st_mode & 07777 & ~kGroupAndOthers);
  }
  ::close(fd);
}

bool append_whole_record(const std::filesystem::path& file, std::string_view record, unsigned mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  ssize_t written;
  do {
    written = ::write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  if (written > 0 && static_cast<std::size_t>(written) < record.size()) {
    // Only while the piece is still the file's end: another writer's record after it stays.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat now {};
    if (end >= written && ::fstat(fd, &now) == 0 && now.st_size == end) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, end - written);
    }
  }
  ::close(fd);
  return written >= 0 && static_cast<std::size_t>(written) == record.size();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool close_file(int fd) { return ::close(fd) == 0; }

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace ketrona
