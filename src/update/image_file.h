#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "service/http_client.h"

namespace ketrona {

// A downloaded update image being written straight to its file, piece by piece, never held whole.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Creates or truncates the file `name` directly inside `directory`. A name that would lead
  // anywhere else (one holding "/", or a NUL that would cut the path short) opens nothing.
  // Throws std::system_error or std::invalid_argument.
  void open(const std::filesystem::path& directory, std::string_view name);
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Throws std::system_error.
  void write(std::string_view piece);
  // Throws std::system_error when the data could not all be stored.
  void close();

  // Hands each piece of a download to write().
  [[nodiscard]] std::unique_ptr<BodySink> sink();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace ketrona
