#include "row_filter.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace folv::pdf {
namespace {

// Each filter is a loop of its own over the whole row, without branches, and sums its output as
// it goes, so that the compiler can vectorize it; the pixel at the left of the first is 0.
using Filter = std::uint32_t (*)(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
                                 std::uint8_t* out);

inline std::uint32_t magnitude(std::uint8_t v) {
  const int s = static_cast<std::int8_t>(v);
  return static_cast<std::uint32_t>(s < 0 ? -s : s);
}

std::uint32_t sub(const std::uint8_t* row, const std::uint8_t*, std::size_t n, std::size_t bpp, std::uint8_t* out) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bpp; ++i) sum += magnitude(out[i] = row[i]);
  for (std::size_t i = bpp; i < n; ++i) sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]));
  return sum;
}

std::uint32_t above(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t, std::uint8_t* out) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - up[i]));
  return sum;
}

std::uint32_t average(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
                      std::uint8_t* out) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bpp; ++i) sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - up[i] / 2));
  for (std::size_t i = bpp; i < n; ++i) {
    sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + up[i]) / 2));
  }
  return sum;
}

std::uint32_t paeth(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
                    std::uint8_t* out) {
  std::uint32_t sum = 0;
  // Left and upper left are 0 for the first pixel: the prediction is the byte above.
  for (std::size_t i = 0; i < bpp; ++i) sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - up[i]));
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = row[i - bpp];
    const int b = up[i];
    const int c = up[i - bpp];
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int near_b = pb <= pc ? b : c;
    const int prediction = pa <= pb && pa <= pc ? a : near_b;
    sum += magnitude(out[i] = static_cast<std::uint8_t>(row[i] - prediction));
  }
  return sum;
}

constexpr Filter kFilters[] = {sub, above, average, paeth};

}  // namespace

void filter_rows(std::string_view rows, std::string_view prior, std::size_t row_bytes, std::size_t pixel_bytes,
                 std::string& out) {
  if (row_bytes == 0) return;
  const std::size_t count = rows.size() / row_bytes;
  const std::vector<std::uint8_t> zeros(prior.empty() ? row_bytes : 0);
  // The output of each filter, the best so far kept in `best`.
  std::vector<std::uint8_t> trial(row_bytes);
  std::vector<std::uint8_t> best(row_bytes);
  const auto* up = prior.empty() ? zeros.data() : reinterpret_cast<const std::uint8_t*>(prior.data());
  std::size_t at = out.size();
  out.resize(at + count * (row_bytes + 1));
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  for (std::size_t r = 0; r < count; ++r) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(rows.data()) + r * row_bytes;
    std::uint32_t least = 0;
    for (std::size_t i = 0; i < row_bytes; ++i) least += magnitude(row[i]);
    const std::uint8_t* chosen = row;
    std::uint8_t type = 0;
    for (std::uint8_t f = 0; f < 4 && least > 0; ++f) {
      const std::uint32_t sum = kFilters[f](row, up, row_bytes, pixel_bytes, trial.data());
      if (sum < least) {
        least = sum, type = static_cast<std::uint8_t>(f + 1);
        trial.swap(best);
        chosen = best.data();
      }
    }
    o[at++] = type;
    std::copy(chosen, chosen + row_bytes, o + at);
    at += row_bytes;
    up = row;
  }
}

}  // namespace folv::pdf
