#pragma once

#include "platform/desktop/png_image.h"

namespace ketrona {

// The image as a side x side square for the bar: unchanged when it already is one, else resampled
// with a Lanczos (a = 3) filter, stretched without keeping its aspect ratio. Colours are filtered
// premultiplied by alpha, so transparent edges leave no dark fringe.
RgbaImage fit_to_side(const RgbaImage& image, int side);

}  // namespace ketrona
