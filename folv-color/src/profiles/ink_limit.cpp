/*
 * Scales CMYK down in proportion when its inks add up to more than a limit in percent, for one
 * float value or a buffer of 8-bit pixels.
 */
#include "profiles/ink_limit.hpp"

#include <cmath>

namespace folv::color {
namespace {

constexpr std::uint32_t kMostInk = 400;

}  // namespace

std::expected<std::array<float, 4>, ColorError> limit_ink(const std::array<float, 4>& cmyk, std::uint32_t limit_pct) {
  if (limit_pct > kMostInk) return std::unexpected(ColorError::InkLimitOutOfRange{limit_pct});
  for (std::size_t i = 0; i < cmyk.size(); ++i) {
    if (!std::isfinite(cmyk[i])) return std::unexpected(ColorError::NonFiniteComponent{i});
    if (cmyk[i] < 0.0F || cmyk[i] > 1.0F) return std::unexpected(ColorError::ComponentOutOfRange{i, cmyk[i]});
  }
  const float sum = cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3];
  const float limit = static_cast<float>(limit_pct) / 100.0F;
  // Also catches a sum of 0, which would otherwise be divided by. Four full inks at a limit of 300
  // give 3 / 4, so each becomes 0.75.
  if (limit >= sum) return cmyk;
  const float factor = limit / sum;
  return std::array<float, 4>{cmyk[0] * factor, cmyk[1] * factor, cmyk[2] * factor, cmyk[3] * factor};
}

std::expected<void, ColorError> limit_ink_buffer(std::string& cmyk, std::uint32_t limit_pct) {
  if (limit_pct > kMostInk) return std::unexpected(ColorError::InkLimitOutOfRange{limit_pct});
  if (cmyk.size() % 4 != 0) return std::unexpected(ColorError::CmykBufferLength{cmyk.size()});
  // Both sides are scaled to avoid fractions: the limit by 255, the byte sum by 100.
  const std::uint32_t limit = limit_pct * 255;
  auto* bytes = reinterpret_cast<std::uint8_t*>(cmyk.data());
  for (std::size_t at = 0; at < cmyk.size(); at += 4) {
    std::uint8_t* pixel = bytes + at;
    const std::uint32_t total = (std::uint32_t{pixel[0]} + pixel[1] + pixel[2] + pixel[3]) * 100;
    if (total <= limit) continue;
    // Division rounds down, so the limit holds: at 300, four bytes of 255 become 255 * 76500 /
    // 102000 = 191, adding up to 764 of 765. The largest product, 255 * 102000, fits 32 bits.
    for (int c = 0; c < 4; ++c) pixel[c] = static_cast<std::uint8_t>(std::uint32_t{pixel[c]} * limit / total);
  }
  return {};
}

}  // namespace folv::color
