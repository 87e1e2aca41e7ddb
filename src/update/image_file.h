#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "update/background_sha256.h"

namespace ketrona {

// A downloaded update image on its way into the data directory. It is written piece by piece, never
// held whole, to a temporary file beside its final name (the name + ".part"), and only a complete,
// closed file is put under the final name, in one rename: whoever opens the final name finds a whole
// image, the earlier one or the new one.
class ImageFile final : public BodySink {
 public:
  // The file `name` directly inside `directory`. A name that would lead anywhere else (one holding
  // "/", or a NUL that would cut the path short) opens nothing. An image of more than `max_bytes`
  // is refused. With `digested`, the SHA-256 of the bytes written is computed as they pass, on a
  // thread of its own.
  ImageFile(const std::filesystem::path& directory, std::string_view name, std::uintmax_t max_bytes, bool digested);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Creates the temporary file; one left behind by an earlier try is replaced, and nothing that stands
  // at its name is followed. Throws std::system_error or std::invalid_argument.
  void begin() override;
  // Throws std::system_error, or std::length_error once the image would exceed its cap; such an image
  // is removed at once.
  void write(std::string_view piece) override;
  // Throws std::system_error when the data could not all be stored.
  void close();
  // The SHA-256 of everything written, as lower-case hex; once, after close(), and only when digested.
  std::string sha256_hex();
  // Puts the closed file under its final name, replacing what was there. Throws std::system_error.
  void publish();
  // Removes the temporary file (a refused image); never fails.
  void discard() noexcept;

  // The final name's path.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Whether that is a file directly inside the directory; begin() refuses any other.
  [[nodiscard]] bool plain_name() const { return plain_name_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_path_;
  bool plain_name_;
  std::uintmax_t max_bytes_;
  std::uintmax_t written_ = 0;
  std::optional<BackgroundSha256> digest_;
  int fd_ = -1;
};

}  // namespace ketrona
