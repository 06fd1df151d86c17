/*
 * Shrinks an RGBA picture with a Lanczos filter so that its longer side meets a limit, keeping the
 * proportions. downscale_rgba works out the new sides, then has taps_for precompute, per output
 * row and column, which input samples count and by how much. The two directions are applied one
 * after the other, the vertical first, and values stay floating point until to_byte rounds them at
 * the end.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "folvane/previews/cache_image.hpp"

namespace folvane {

namespace {

constexpr float kLanczosRadius = 3.0f;

float sinc(float x) {
  // The limit at zero; the division below would give 0 / 0 there.
  if (x == 0.0f) return 1.0f;
  const float a = x * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float lanczos3(float x) { return std::abs(x) < kLanczosRadius ? sinc(x) * sinc(x / kLanczosRadius) : 0.0f; }

// The taps of one output sample: the first input index and the normalised weights.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// For each of `out` samples reduced from `in`, the filter's support widened by the
// reduction factor.
std::vector<Taps> taps_for(std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float scale = std::max(1.0f, ratio);
  const float support = kLanczosRadius * scale;
  std::vector<Taps> all(out);
  for (std::uint32_t i = 0; i < out; ++i) {
    // Both grids are compared at sample centres, hence the 0.5. Reducing 1024 to 512 gives ratio 2
    // and support 6; sample 0 has its centre at 1, so the range -5 to 7 is cut to inputs 0 to 6.
    const float centre = (static_cast<float>(i) + 0.5f) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(centre - support));
    const auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    const auto first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, in - 1));
    // `last` is exclusive and kept above `first`, so at least one tap remains.
    const auto last = static_cast<std::uint32_t>(std::clamp<std::int64_t>(right, first + 1, in));
    Taps& taps = all[i];
    taps.first = first;
    float sum = 0;
    for (std::uint32_t j = first; j < last; ++j) {
      const float weight = lanczos3((static_cast<float>(j) + 0.5f - centre) / scale);
      taps.weights.push_back(weight);
      sum += weight;
    }
    // Weights summing to 1 keep a flat colour flat, also at the edges, where part of the filter is
    // cut off.
    if (sum != 0) {
      for (float& weight : taps.weights) weight /= sum;
    }
  }
  return all;
}

std::uint32_t scaled_side(float factor, std::uint32_t side) {
  const float scaled = std::round(factor * static_cast<float>(side));
  // Negated so that NaN takes this branch too.
  if (!(scaled < static_cast<float>(std::numeric_limits<std::uint32_t>::max()))) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  // A very thin picture keeps one pixel: the short side of 3000 × 2 at limit 512 comes to 0.34,
  // which rounds to 0 and is raised to 1.
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max(0.0f, scaled)));
}

// The filter has negative lobes, so sums can leave 0 to 255 next to sharp edges; the cast needs
// the clamp.
std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 255.0f))); }

}  // namespace

std::expected<RgbaImage, std::string> downscale_rgba(RgbaImage image, std::uint32_t limit) {
  // Small pictures are handed back as they are, not enlarged.
  if (image.width <= limit && image.height <= limit) return image;
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
  if (image.pixels.size() < needed) return std::unexpected(std::string("Cannot build RGBA image for downscale"));
  const float factor = static_cast<float>(limit) / static_cast<float>(std::max(image.width, image.height));
  const std::uint32_t width = scaled_side(factor, image.width);
  const std::uint32_t height = scaled_side(factor, image.height);
  const std::vector<Taps> rows = taps_for(image.height, height);
  const std::vector<Taps> columns = taps_for(image.width, width);

  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // The vertical pass makes one intermediate row at a time, which the horizontal pass
  // reduces at once: memory stays at one row of the source.
  std::vector<float> row(std::size_t{image.width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const Taps& vertical = rows[y];
    for (std::size_t k = 0; k < vertical.weights.size(); ++k) {
      const float weight = vertical.weights[k];
      const std::uint8_t* source = image.pixels.data() + std::size_t{vertical.first + k} * image.width * 4;
      // Adds one weighted source row across all four channels, alpha treated like colour.
      for (std::size_t i = 0; i < row.size(); ++i) row[i] += weight * source[i];
    }
    std::uint8_t* target = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& horizontal = columns[x];
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < horizontal.weights.size(); ++k) {
        const float* sample = row.data() + (horizontal.first + k) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += horizontal.weights[k] * sample[c];
      }
      for (int c = 0; c < 4; ++c) target[x * 4 + c] = to_byte(sum[c]);
    }
  }
  return out;
}

}  // namespace folvane
