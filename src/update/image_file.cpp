#include "update/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ketrona {
namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

ImageFile::ImageFile(std::filesystem::path directory, std::string_view name)
    : directory_(std::move(directory)), name_(name) {}

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ImageFile::begin() {
  if (name_.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    throw std::invalid_argument("image file name is not a plain file name");
  }
  const auto path = directory_ / name_;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno("cannot open the update image file");
  fd_ = fd;
  path_ = path;
}

void ImageFile::write(std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t written = ::write(fd_, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write the update image file");
    }
    piece.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ImageFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw_errno("cannot close the update image file");
}

}  // namespace ketrona
