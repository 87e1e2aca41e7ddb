#include "update/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ketrona {
namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

class ImageFileSink final : public BodySink {
 public:
  explicit ImageFileSink(ImageFile& file) : file_(file) {}
  void write(std::string_view piece) override { file_.write(piece); }

 private:
  ImageFile& file_;
};

}  // namespace

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ImageFile::open(const std::filesystem::path& directory, std::string_view name) {
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    throw std::invalid_argument("image file name is not a plain file name");
  }
  const auto path = directory / name;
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

std::unique_ptr<BodySink> ImageFile::sink() { return std::make_unique<ImageFileSink>(*this); }

}  // namespace ketrona
