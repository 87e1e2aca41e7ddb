#include "update/image_file.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/system/files.h"

namespace ketrona {
namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A new file or nothing: a link planted at the name cannot send the image elsewhere. The user's alone,
// as everything in the data directory.
int create_new(const std::filesystem::path& path) { return create_new_file(path, 0600); }

}  // namespace

ImageFile::ImageFile(const std::filesystem::path& directory, std::string_view name, std::uintmax_t max_bytes,
                     bool digested)
    : path_(directory / name),
      temporary_path_(directory / (std::string(name) + ".part")),
      plain_name_(name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos),
      max_bytes_(max_bytes) {
  if (digested) digest_.emplace();
}

ImageFile::~ImageFile() {
  if (fd_ >= 0) close_file(fd_);
}

void ImageFile::begin() {
  if (!plain_name_) throw std::invalid_argument("image file name is not a plain file name");
  int fd = create_new(temporary_path_);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier try that broke off; only one check runs at a time, so it is nobody's now.
    if (!remove_file(temporary_path_) && errno != ENOENT) throw_errno("cannot replace the update image file");
    fd = create_new(temporary_path_);
  }
  if (fd < 0) throw_errno("cannot create the update image file");
  fd_ = fd;
}

void ImageFile::write(std::string_view piece) {
  if (piece.size() > max_bytes_ - written_) {
    discard();
    throw std::length_error("update image larger than " + std::to_string(max_bytes_) + " bytes");
  }
  written_ += piece.size();
  if (digest_) digest_->add(piece);
  if (!write_all(fd_, piece)) throw_errno("cannot write the update image file");
}

void ImageFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0) throw std::logic_error("update image file was never created");
  if (!close_file(fd)) throw_errno("cannot close the update image file");
}

std::string ImageFile::sha256_hex() {
  if (!digest_) throw std::logic_error("update image file is not digested");
  return digest_->finish_hex();
}

void ImageFile::publish() {
  if (!replace_file(temporary_path_, path_)) throw_errno("cannot put the update image in place");
}

void ImageFile::discard() noexcept {
  if (fd_ >= 0) close_file(fd_);
  fd_ = -1;
  remove_file(temporary_path_);
}

}  // namespace ketrona
