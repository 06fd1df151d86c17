// The most one dataset read from a workbook or a query may hold, so that a file of a few
// kilobytes that shares, repeats or generates its values cannot become gigabytes of cells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folv::vdp {

inline constexpr std::uint64_t kMaxCells = 10'000'000;
inline constexpr std::size_t kMaxCellText = std::size_t{1} << 20;
inline constexpr std::uint64_t kMaxDatasetText = std::uint64_t{256} << 20;

}  // namespace folv::vdp
