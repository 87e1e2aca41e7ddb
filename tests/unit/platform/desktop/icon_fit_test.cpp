#include "platform/desktop/icon_fit.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "tray_icon_b64.h"

namespace ketrona {
namespace {

RgbaImage square_on_transparent(int side, int margin, Rgba colour) {
  RgbaImage image = solid_image(side, side, {0, 0, 0, 0});
  for (int y = margin; y < side - margin; ++y) {
    for (int x = margin; x < side - margin; ++x) {
      std::copy_n(&colour.r, 4, &image.pixels[static_cast<std::size_t>((y * side + x) * 4)]);
    }
  }
  return image;
}

TEST(IconFit, AnImageOfTheRightSideIsUsedAsItIs) {
  const RgbaImage image = square_on_transparent(22, 3, {10, 20, 30, 255});
  EXPECT_EQ(fit_to_side(image, 22), image);
}

TEST(IconFit, AFlatColourSurvivesEveryScaleUnchanged) {
  const Rgba colour{0, 229, 255, 255};
  for (const auto& [from_w, from_h, to] :
       {std::tuple{64, 64, 22}, {64, 64, 16}, {3, 2, 22}, {128, 40, 48}, {7, 7, 64}}) {
    const RgbaImage fitted = fit_to_side(solid_image(from_w, from_h, colour), to);
    EXPECT_EQ(fitted, solid_image(to, to, colour)) << from_w << "x" << from_h << " -> " << to;
  }
}

TEST(IconFit, EdgesAgainstTransparencyKeepTheirColour) {
  // Filtering straight (not premultiplied) colour would pull the transparent black into the edge.
  const RgbaImage fitted = fit_to_side(square_on_transparent(128, 20, {255, 255, 255, 255}), 22);
  ASSERT_EQ(fitted.width, 22);
  ASSERT_EQ(fitted.height, 22);
  EXPECT_EQ(fitted.pixels[3], 0) << "corner stays transparent";
  int partly_covered = 0;
  for (std::size_t i = 0; i < fitted.pixels.size(); i += 4) {
    if (fitted.pixels[i + 3] == 0) continue;
    partly_covered += fitted.pixels[i + 3] < 255;
    EXPECT_GE(fitted.pixels[i], 250) << "pixel " << i / 4;
  }
  EXPECT_GT(partly_covered, 0) << "the edge is smoothed, not cut";
}

TEST(IconFit, TheBuiltInIconReadsAtTrayScale) {
  const RgbaImage icon = *decode_png(*base64_decode(build::kTrayIconB64));
  for (const int side : {16, 22, 32}) {
    const RgbaImage fitted = fit_to_side(icon, side);
    int opaque = 0;
    for (std::size_t i = 3; i < fitted.pixels.size(); i += 4) opaque += fitted.pixels[i] == 255;
    EXPECT_GT(opaque, side * side / 2) << side;
  }
}

}  // namespace
}  // namespace ketrona
