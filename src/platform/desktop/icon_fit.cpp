#include "platform/desktop/icon_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ketrona {
namespace {

constexpr double kLobes = 3.0;

double lanczos(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source samples and their normalised weights that make up one destination sample.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Taps> axis_taps(int source, int destination) {
  const double scale = static_cast<double>(source) / destination;
  const double stretch = std::max(scale, 1.0);  // widen the filter when shrinking, to avoid aliasing
  const double support = kLobes * stretch;
  std::vector<Taps> taps(static_cast<std::size_t>(destination));
  for (int i = 0; i < destination; ++i) {
    const double centre = (i + 0.5) * scale;
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int last = std::min(source - 1, static_cast<int>(std::ceil(centre + support)));
    Taps& t = taps[static_cast<std::size_t>(i)];
    t.first = first;
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double w = lanczos((j + 0.5 - centre) / stretch);
      t.weights.push_back(w);
      sum += w;
    }
    for (double& w : t.weights) w /= sum;
  }
  return taps;
}

using Premultiplied = std::array<double, 4>;

// Resamples rows of `count` pixels spaced `stride` apart, `lines` times, each `line_step` apart.
void resample(const std::vector<Premultiplied>& in, std::vector<Premultiplied>& out, const std::vector<Taps>& taps,
              int lines, int in_line_step, int in_stride, int out_line_step, int out_stride) {
  for (int line = 0; line < lines; ++line) {
    for (std::size_t i = 0; i < taps.size(); ++i) {
      Premultiplied sum{};
      const Taps& t = taps[i];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const auto& p = in[static_cast<std::size_t>(line * in_line_step + (t.first + static_cast<int>(k)) * in_stride)];
        for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c] * t.weights[k];
      }
      out[static_cast<std::size_t>(line * out_line_step + static_cast<int>(i) * out_stride)] = sum;
    }
  }
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace

RgbaImage fit_to_side(const RgbaImage& image, int side) {
  if (image.width == side && image.height == side) return image;
  const int w = image.width;
  const int h = image.height;

  std::vector<Premultiplied> source(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double alpha = image.pixels[i * 4 + 3] / 255.0;
    source[i] = {image.pixels[i * 4] * alpha, image.pixels[i * 4 + 1] * alpha, image.pixels[i * 4 + 2] * alpha, alpha};
  }
  // Across first (h rows of w -> side), then down (side columns of h -> side).
  std::vector<Premultiplied> across(static_cast<std::size_t>(side) * static_cast<std::size_t>(h));
  resample(source, across, axis_taps(w, side), h, w, 1, side, 1);
  std::vector<Premultiplied> square(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  resample(across, square, axis_taps(h, side), side, 1, side, 1, side);

  RgbaImage out{side, side, {}};
  out.pixels.reserve(square.size() * 4);
  for (const auto& [r, g, b, a] : square) {
    const double alpha = std::clamp(a, 0.0, 1.0);
    const double unmultiply = alpha > 0.0 ? 1.0 / alpha : 0.0;
    out.pixels.insert(out.pixels.end(), {to_byte(r * unmultiply), to_byte(g * unmultiply), to_byte(b * unmultiply),
                                         to_byte(alpha * 255.0)});
  }
  return out;
}

}  // namespace ketrona
