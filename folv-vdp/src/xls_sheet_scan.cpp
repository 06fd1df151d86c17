#include "xls_sheet_scan.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "little_endian.hpp"

namespace folv::vdp {
namespace {

enum BiffRecord : std::uint16_t {
  kEndOfFile = 0x000A,
  kLabelSst = 0x00FD,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kDimensions = 0x0200,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kRk = 0x027E,
  kBeginOfFile = 0x0809,
};

// The range a sheet's records span, for the checks.
struct SheetExtent {
  bool declared = false;
  std::uint64_t rows = 0, columns = 0;  // declared, else one past the last cell
};

std::expected<void, std::string> check_range(std::size_t sheet, std::uint64_t rows, std::uint64_t columns,
                                             std::uint64_t& total) {
  if (rows > kXlsMaxRows || columns > kXlsMaxColumns) {
    return std::unexpected(
        fmt::format("sheet {} spans {} rows and {} columns, more than the {} rows and {} columns "
                    "an XLS sheet holds",
                    sheet + 1, rows, columns, kXlsMaxRows, kXlsMaxColumns));
  }
  total += rows * columns;
  if (total > kXlsMaxDeclaredCells) {
    return std::unexpected(fmt::format("its sheets span {} cells or more, more than the limit of {} declared cells",
                                       total, kXlsMaxDeclaredCells));
  }
  return {};
}

void add_bool_error(ScannedSheet& sheet, std::string_view body) {
  if (body.size() < 8) return;
  const auto value = static_cast<std::uint8_t>(body[6]);
  SheetValue cell = value != 0;
  if (body[7] != 0) {
    auto kind = cell_error_from_code(value);
    cell = kind ? SheetValue(*kind) : SheetValue(std::string("#ERR"));
  }
  sheet.bool_error[{le16(body, 0), le16(body, 2)}] = std::move(cell);
}

}  // namespace

std::expected<std::vector<ScannedSheet>, std::string> scan_sheets(WorkbookStream& stream) {
  std::vector<ScannedSheet> sheets;
  std::unordered_map<std::uint32_t, std::size_t> substreams;  // offset to the first sheet that names it
  std::vector<SheetExtent> extents;
  std::uint64_t total = 0;
  std::uint64_t position = 0;
  bool first = true, biff8 = false, in_substream = false;
  std::size_t active = SIZE_MAX;  // the sheet whose substream is being read
  char head[4];
  std::string body;
  while (stream.read(head, 4) == 4) {
    const std::string_view h(head, 4);
    const std::uint16_t type = le16(h, 0), size = le16(h, 2);
    if (type == 0 && size == 0) break;  // the BIFF reader's other end of the stream
    body.resize(size);
    if (stream.read(body.data(), size) != size) break;
    const std::uint64_t at = position;
    position += 4 + size;
    if (type == kContinue) continue;
    // Each substream opens with its own BOF; the first names the BIFF version.
    if (!in_substream) {
      if (type != kBeginOfFile) break;
      in_substream = true;
      if (first) {
        const std::uint16_t version = le16(body, 0);
        if (version != 0x0500 && version != 0x0600) break;
        biff8 = version == 0x0600;
        first = false;
      } else {
        const auto it = at <= UINT32_MAX ? substreams.find(static_cast<std::uint32_t>(at)) : substreams.end();
        active = it == substreams.end() ? SIZE_MAX : it->second;
      }
      continue;
    }
    if (type == kEndOfFile) {
      in_substream = false;
      continue;
    }
    if (type == kBoundSheet) {
      sheets.push_back({.worksheet = body.size() > 5 && body[5] == 0});
      substreams.emplace(le32(body, 0), sheets.size() - 1);
      extents.emplace_back();
      continue;
    }
    if (active == SIZE_MAX) continue;
    ScannedSheet& sheet = sheets[active];
    SheetExtent& extent = extents[active];
    if (type == kDimensions) {
      // Every record allocates its range anew, so each one counts.
      if (body.size() < (biff8 ? 12u : 8u))
        return std::unexpected(fmt::format("sheet {} declares its range in too few bytes", active + 1));
      const std::uint64_t rows = biff8 ? le32(body, 4) : le16(body, 2),
                          columns = biff8 ? le16(body, 10) : le16(body, 6);
      if (auto checked = check_range(active, rows, columns, total); !checked) return std::unexpected(checked.error());
      extent = {.declared = true, .rows = rows, .columns = columns};
      continue;
    }
    if (body.size() < 4) continue;
    const std::uint32_t row = le16(body, 0), column = le16(body, 2);
    switch (type) {
      case kBoolErr: add_bool_error(sheet, body); [[fallthrough]];
      case kNumber:
      case kRk:
      case kLabel:
      case kLabelSst: sheet.filled.emplace_back(row, column); break;
      case kMulRk:
        // One value of six bytes a column, from the first column on.
        for (std::size_t off = 4, c = column; off + 6 < body.size(); off += 6, ++c) {
          sheet.filled.emplace_back(row, static_cast<std::uint32_t>(c));
        }
        break;
      default: continue;
    }
    if (!extent.declared) {
      extent.rows = std::max<std::uint64_t>(extent.rows, row + 1);
      extent.columns = std::max<std::uint64_t>(extent.columns, column + 1);
    }
  }
  // A sheet without a declared range is given the range its cells span.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (extents[i].declared || extents[i].rows == 0) continue;
    if (auto checked = check_range(i, extents[i].rows, extents[i].columns, total); !checked) {
      return std::unexpected(checked.error());
    }
  }
  for (ScannedSheet& sheet : sheets) {
    std::sort(sheet.filled.begin(), sheet.filled.end());
    sheet.filled.erase(std::unique(sheet.filled.begin(), sheet.filled.end()), sheet.filled.end());
  }
  return sheets;
}

}  // namespace folv::vdp
