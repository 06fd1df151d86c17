#include "row_filter.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace folv::pdf {
namespace {

// The row under each of the four predicting filters, one after another in `out`.
void predict(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp, std::uint8_t* out) {
  std::uint8_t* sub = out;
  std::uint8_t* above = out + n;
  std::uint8_t* average = out + 2 * n;
  std::uint8_t* paeth = out + 3 * n;
  for (std::size_t i = 0; i < bpp && i < n; ++i) {
    sub[i] = row[i];
    above[i] = static_cast<std::uint8_t>(row[i] - up[i]);
    average[i] = static_cast<std::uint8_t>(row[i] - up[i] / 2);
    paeth[i] = static_cast<std::uint8_t>(row[i] - up[i]);  // left and upper left are 0: the prediction is up
  }
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = row[i - bpp];
    const int b = up[i];
    const int c = up[i - bpp];
    sub[i] = static_cast<std::uint8_t>(row[i] - a);
    above[i] = static_cast<std::uint8_t>(row[i] - b);
    average[i] = static_cast<std::uint8_t>(row[i] - (a + b) / 2);
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int prediction = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    paeth[i] = static_cast<std::uint8_t>(row[i] - prediction);
  }
}

std::uint64_t signed_sum(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint8_t>(std::abs(static_cast<std::int8_t>(bytes[i])));
  return sum;
}

}  // namespace

void filter_rows(std::string_view rows, std::string_view prior, std::size_t row_bytes, std::size_t pixel_bytes,
                 std::string& out) {
  if (row_bytes == 0) return;
  const std::size_t count = rows.size() / row_bytes;
  const std::vector<std::uint8_t> zeros(prior.empty() ? row_bytes : 0);
  std::vector<std::uint8_t> predicted(4 * row_bytes);
  const auto* up = prior.empty() ? zeros.data() : reinterpret_cast<const std::uint8_t*>(prior.data());
  std::size_t at = out.size();
  out.resize(at + count * (row_bytes + 1));
  for (std::size_t r = 0; r < count; ++r) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(rows.data()) + r * row_bytes;
    predict(row, up, row_bytes, pixel_bytes, predicted.data());
    const std::uint8_t* best = row;
    std::uint64_t least = signed_sum(row, row_bytes);
    int type = 0;
    for (int f = 0; f < 4 && least > 0; ++f) {
      const std::uint8_t* candidate = predicted.data() + static_cast<std::size_t>(f) * row_bytes;
      const std::uint64_t sum = signed_sum(candidate, row_bytes);
      if (sum < least) least = sum, best = candidate, type = f + 1;
    }
    out[at++] = static_cast<char>(type);
    out.replace(at, row_bytes, reinterpret_cast<const char*>(best), row_bytes);
    at += row_bytes;
    up = row;
  }
}

}  // namespace folv::pdf
