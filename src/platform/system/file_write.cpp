#include "platform/system/file_write.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "platform/system/files.h"

namespace ketrona {
namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno, path);
  if (!write_all(fd, text)) {
    const int error = errno;
    close_file(fd);
    fail(error, path);
  }
  if (!close_file(fd)) fail(errno, path);
}

}  // namespace ketrona
