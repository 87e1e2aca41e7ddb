#include "platform/desktop/png_image.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace ketrona {
namespace {

// A file bigger than this holds no icon worth reading.
constexpr std::uintmax_t kMaxPngFileBytes = 64u * 1024 * 1024;

// Releases what libpng holds for one image on every path out.
class PngReader {
 public:
  PngReader() { image_.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_image& image() { return image_; }

 private:
  png_image image_{};
};

}  // namespace

std::optional<RgbaImage> decode_png(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  PngReader reader;
  png_image& image = reader.image();
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) return std::nullopt;
  return out;
}

std::optional<RgbaImage> read_png_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxPngFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return decode_png(bytes);
}

RgbaImage solid_image(int width, int height, Rgba colour) {
  RgbaImage image{width, height, {}};
  image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int i = 0; i < width * height; ++i) {
    image.pixels.insert(image.pixels.end(), {colour.r, colour.g, colour.b, colour.a});
  }
  return image;
}

}  // namespace ketrona
