#include "menubar/tray_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "base/base64.h"
#include "support/test_launcher.h"
#include "tray_icon_b64.h"

namespace ketrona {
namespace {

using testing::TempDir;

std::string png_bytes(const RgbaImage& image) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&info, nullptr, &size, 0, image.pixels.data(), 0, nullptr), 0);
  std::string bytes(size, '\0');
  EXPECT_NE(png_image_write_to_memory(&info, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr), 0);
  return bytes;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(BuiltInIcon, IsA128PixelRgbaPngWithSrgbAndExifChunks) {
  const auto bytes = base64_decode(build::kTrayIconB64);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  ASSERT_EQ(bytes->substr(12, 4), "IHDR");
  EXPECT_EQ(be32(*bytes, 16), 128u);
  EXPECT_EQ(be32(*bytes, 20), 128u);
  EXPECT_EQ((*bytes)[24], 8) << "bit depth";
  EXPECT_EQ((*bytes)[25], 6) << "colour type RGBA";
  EXPECT_EQ((*bytes)[28], 0) << "not interlaced";

  std::vector<std::string> chunks;
  for (std::size_t at = 8; at + 8 <= bytes->size(); at += 12 + be32(*bytes, at))
    chunks.push_back(bytes->substr(at + 4, 4));
  EXPECT_NE(std::find(chunks.begin(), chunks.end(), "sRGB"), chunks.end());
  EXPECT_NE(std::find(chunks.begin(), chunks.end(), "eXIf"), chunks.end());
  EXPECT_EQ(chunks.back(), "IEND");

  const auto image = decode_png(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels[3], 0) << "transparent corner";
  EXPECT_EQ(image->pixels[(64 * 128 + 64) * 4 + 3], 255) << "opaque middle";
}

// What stands at a resource path in a case.
enum class Resource { kAbsent, kPng, kNotAnImage, kTruncatedPng, kDirectory };

struct LoaderCase {
  const char* name;
  std::string embedded;
  Resource tray_icon;
  Resource ketrona_icon;
  const char* expected;  // "embedded", "tray_icon.png", "ketrona_icon.png" or "fallback"
};

class TrayImageLoader : public ::testing::TestWithParam<LoaderCase> {};

// Each source gets a size of its own, so the result tells which one was taken.
const RgbaImage tray_icon_file = solid_image(3, 2, {255, 0, 0, 255});
const RgbaImage ketrona_icon_file = solid_image(5, 4, {0, 0, 255, 128});

void place(const std::filesystem::path& path, Resource resource, const RgbaImage& image) {
  switch (resource) {
    case Resource::kAbsent: break;
    case Resource::kPng: write(path, png_bytes(image)); break;
    case Resource::kNotAnImage: write(path, "just some text\n"); break;
    case Resource::kTruncatedPng: {
      const auto bytes = png_bytes(image);
      write(path, bytes.substr(0, bytes.size() / 2));
      break;
    }
    case Resource::kDirectory: std::filesystem::create_directory(path); break;
  }
}

TEST_P(TrayImageLoader, TakesTheFirstSourceThatDecodes) {
  const LoaderCase& c = GetParam();
  TempDir base;
  place(base.path() / "tray_icon.png", c.tray_icon, tray_icon_file);
  place(base.path() / "ketrona_icon.png", c.ketrona_icon, ketrona_icon_file);
  int directory_asked = 0;

  const RgbaImage image = load_tray_image(c.embedded, [&] {
    ++directory_asked;
    return base.path();
  });

  const std::string expected = c.expected;
  if (expected == "embedded") {
    EXPECT_EQ(image, *decode_png(*base64_decode(c.embedded)));
    EXPECT_EQ(directory_asked, 0) << "the resource directory is only needed for the fallbacks";
  } else if (expected == "tray_icon.png") {
    EXPECT_EQ(image, tray_icon_file);
  } else if (expected == "ketrona_icon.png") {
    EXPECT_EQ(image, ketrona_icon_file);
  } else {
    EXPECT_EQ(image, solid_image(64, 64, {0, 229, 255, 255}));
  }
}

const std::string built_in(build::kTrayIconB64);

INSTANTIATE_TEST_SUITE_P(
    Sources, TrayImageLoader,
    ::testing::Values(
        LoaderCase{"BuiltInWinsOverBothFiles", built_in, Resource::kPng, Resource::kPng, "embedded"},
        LoaderCase{"DamagedTextFallsToTheFirstFile", "@@not base64@@", Resource::kPng, Resource::kPng, "tray_icon.png"},
        LoaderCase{"CutTextFallsToTheFirstFile", built_in.substr(0, 400), Resource::kPng, Resource::kPng,
                   "tray_icon.png"},
        LoaderCase{"Base64ThatIsNoImage", base64_encode("hello"), Resource::kAbsent, Resource::kPng,
                   "ketrona_icon.png"},
        LoaderCase{"EmptyTextFirstFileNotAnImage", "", Resource::kNotAnImage, Resource::kPng, "ketrona_icon.png"},
        LoaderCase{"FirstFileTruncated", "", Resource::kTruncatedPng, Resource::kPng, "ketrona_icon.png"},
        LoaderCase{"FirstFileIsADirectory", "", Resource::kDirectory, Resource::kPng, "ketrona_icon.png"},
        LoaderCase{"NothingUsable", "", Resource::kNotAnImage, Resource::kDirectory, "fallback"},
        LoaderCase{"NothingThere", "", Resource::kAbsent, Resource::kAbsent, "fallback"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PngDecoding, RefusesImagesBeyondTheSizeLimitInsteadOfAllocatingThem) {
  EXPECT_TRUE(decode_png(png_bytes(solid_image(kMaxPngSide, 1, {1, 2, 3, 4}))));
  EXPECT_FALSE(decode_png(png_bytes(solid_image(kMaxPngSide + 1, 1, {1, 2, 3, 4}))));
}

TEST(PngDecoding, KeepsTheSourcePixelsExactly) {
  RgbaImage gradient{4, 1, {0, 10, 20, 0, 50, 60, 70, 80, 100, 110, 120, 160, 250, 251, 252, 255}};
  EXPECT_EQ(decode_png(png_bytes(gradient)), gradient);
}

}  // namespace
}  // namespace ketrona
