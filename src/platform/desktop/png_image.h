#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ketrona {

// 8-bit RGBA pixels, row by row from the top, colour not premultiplied by alpha.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  [[nodiscard]] bool operator==(const RgbaImage&) const = default;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Larger sources are refused rather than decoded: nothing an icon needs comes near this.
inline constexpr int kMaxPngSide = 4096;

// The PNG in bytes as RGBA, or nothing when the bytes are no PNG that can be decoded.
std::optional<RgbaImage> decode_png(std::string_view bytes);

// The PNG file at path, or nothing when it cannot be read or decoded (a directory included).
std::optional<RgbaImage> read_png_file(const std::filesystem::path& path);

// An image of one colour.
RgbaImage solid_image(int width, int height, Rgba colour);

}  // namespace ketrona
