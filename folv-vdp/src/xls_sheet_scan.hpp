// What the XLS reader learns from the workbook stream itself, walked record by record as
// the BIFF reader walks it: which cells each sheet's records fill, the boolean and error
// cells that the BIFF reader hands over as plain integers, and the ranges the sheets
// declare, which the BIFF reader allocates a cell for every position of.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compound_file.hpp"
#include "workbook.hpp"

namespace folv::vdp {

using CellPosition = std::pair<std::uint32_t, std::uint32_t>;  // (row, column)

struct ScannedSheet {
  bool worksheet = false;  // a chart or macro sheet has no cells to give
  // Each position a cell record fills, once, in row-major order.
  std::vector<CellPosition> filled;
  // The bool or CellErrorKind of each boolean or error cell.
  std::map<CellPosition, SheetValue> bool_error;
};

// The most cells the declared ranges of one workbook may hold together: a quarter of a full
// sheet, 65,536 rows of 64 columns. The BIFF reader spends time and memory on every
// position of a declared range, filled or not, so that a few kilobytes declaring a full
// sheet would cost seconds.
inline constexpr std::uint32_t kXlsMaxRows = 65536, kXlsMaxColumns = 256;
inline constexpr std::uint64_t kXlsMaxDeclaredCells = std::uint64_t{kXlsMaxRows} * 64;

// The sheets in the order of their records, as the BIFF reader numbers them. A sheet
// whose range (declared, or spanned by its cells when it declares none) passes 65,536
// rows or 256 columns, or ranges that together pass kXlsMaxDeclaredCells, are refused with
// the sizes. The scan ends where the BIFF reader would stop reading.
std::expected<std::vector<ScannedSheet>, std::string> scan_sheets(WorkbookStream& stream);

}  // namespace folv::vdp
