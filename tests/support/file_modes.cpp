#include "support/file_modes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace ketrona::testing {

ScopedUmask::ScopedUmask(mode_t mask) : earlier_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(earlier_); }

std::string permission_bits(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return octal;
}

}  // namespace ketrona::testing
