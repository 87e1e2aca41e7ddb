#pragma once

#include <filesystem>
#include <string_view>

#include "net/http_client.h"

namespace ketrona {

// A downloaded update image being written straight to its file, piece by piece, never held whole.
// The file is opened when the download's 200 answer begins.
class ImageFile final : public BodySink {
 public:
  // The file `name` directly inside `directory`. A name that would lead anywhere else (one holding
  // "/", or a NUL that would cut the path short) opens nothing.
  ImageFile(std::filesystem::path directory, std::string_view name);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Creates or truncates the file. Throws std::system_error or std::invalid_argument.
  void begin() override;
  // Throws std::system_error.
  void write(std::string_view piece) override;
  // Throws std::system_error when the data could not all be stored.
  void close();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::string name_;
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace ketrona
