#include <bit>
#include <optional>

#include <fmt/format.h>

#include "little_endian.hpp"
#include "xls_workbook.hpp"

namespace folv::vdp {
namespace {

// A FORMULA record's cached result, eight bytes: a double, or, when the last two are
// 0xFFFF, a kind in the first and a boolean or error code in the third. None for a text,
// which the STRING record after the formula holds; an empty text is a cell of the range.
std::expected<std::optional<SheetValue>, VdpError> formula_result(const BiffRecord& record, std::string_view result) {
  if (le16(result, 6) != 0xFFFF)
    return std::bit_cast<double>(std::uint64_t{le32(result, 0)} | std::uint64_t{le32(result, 4)} << 32);
  switch (result[0]) {
    case 0: return std::nullopt;
    case 1: return SheetValue(result[2] != 0);
    case 2: return cell_error_value(static_cast<std::uint8_t>(result[2]));
    case 3: return SheetValue(std::string());
    default:
      return std::unexpected(VdpError::excel(
          fmt::format("record 0x{:04X} at offset {} of the workbook stream holds a formula result of kind {}, "
                      "which is none of text, boolean, error and empty text",
                      record.type, record.offset, static_cast<std::uint8_t>(result[0]))));
  }
}

// The records that may stand between a formula and the STRING record of its text.
bool before_formula_text(std::uint16_t type) {
  return type == biff::kSharedFormula || type == biff::kArray || type == biff::kTable;
}

}  // namespace

std::expected<SheetCells, VdpError> read_xls_sheet(std::string_view stream, XlsGlobals& globals,
                                                   const XlsSheet& sheet) {
  SheetCells cells;
  if (sheet.chart) return cells;
  BiffRecords records(stream, sheet.offset);
  auto first = records.next();
  if (!first) return std::unexpected(first.error());
  if (!*first || (*first)->type != biff::kBeginOfFile)
    return std::unexpected(
        VdpError::excel(fmt::format("the workbook stream has no BOF record at offset {}", sheet.offset)));

  // The formula cell whose text the next STRING record holds: its position and record.
  struct TextResult {
    std::uint16_t row, column;
    std::uint16_t type;
    std::uint64_t offset;
  };
  std::optional<TextResult> text_result;
  auto cut_short = [](const BiffRecord& record) {
    return std::unexpected(VdpError::excel(
        fmt::format("record 0x{:04X} at offset {} of the workbook stream is cut short", record.type, record.offset)));
  };
  auto no_text = [&](std::string_view instead) {
    return std::unexpected(VdpError::excel(
        fmt::format("the formula in row {}, column {} (record 0x{:04X} at offset {}) has a text result, but {}",
                    text_result->row + 1, text_result->column + 1, text_result->type, text_result->offset, instead)));
  };
  int depth = 1;  // charts and other objects nest their own BOF and EOF records
  for (;;) {
    auto next = records.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) {
      if (text_result) return no_text("the workbook stream ends before its STRING record");
      break;
    }
    const BiffRecord& record = **next;
    // Other readers refuse a formula's text result without its STRING record, as here.
    if (text_result && record.type != biff::kString && !before_formula_text(record.type)) {
      return no_text(fmt::format("record 0x{:04X} at offset {} follows it, not its STRING record", record.type,
                                 record.offset));
    }
    if (record.type == biff::kBeginOfFile) {
      ++depth;
      continue;
    }
    if (record.type == biff::kEndOfFile) {
      if (--depth == 0) break;
      continue;
    }
    if (depth > 1) continue;

    BiffCursor cursor(record);
    const std::uint16_t row = cursor.u16(), column = cursor.u16();
    cursor.skip(2);  // the cell's format
    std::optional<SheetValue> value;
    switch (record.type) {
      case biff::kNumber: value = cursor.f64(); break;
      case biff::kRk: value = rk_value(cursor.u32()); break;
      case biff::kMulRk: {
        // A format and an RK value a column, then the last column.
        BiffCursor values(record, 4);
        for (std::uint32_t c = column; values.left() >= 8; ++c) {
          values.skip(2);
          if (auto added = cells.add(row, c, rk_value(values.u32())); !added) return std::unexpected(added.error());
        }
        text_result.reset();
        continue;
      }
      case biff::kLabel:
      case biff::kRString:
        if (auto text = globals.text.read(cursor, 2)) value = std::move(*text);
        break;
      case biff::kLabelSst: {
        const std::uint32_t index = cursor.u32();
        if (cursor.overrun()) break;
        if (index >= globals.shared_strings.size()) {
          return std::unexpected(
              VdpError::excel(fmt::format("the cell in row {}, column {} names shared string {} of {}", row + 1,
                                          column + 1, index, globals.shared_strings.size())));
        }
        value = globals.shared_strings[index];
        break;
      }
      case biff::kBoolErr: {
        const std::uint8_t held = cursor.u8(), is_error = cursor.u8();
        value = is_error ? cell_error_value(held) : SheetValue(held != 0);
        break;
      }
      case biff::kFormula:
      case biff::kFormulaBiff4: {
        const std::string_view result = cursor.bytes(8);
        if (cursor.overrun()) break;
        auto read = formula_result(record, result);
        if (!read) return std::unexpected(read.error());
        value = std::move(*read);
        if (value) break;
        text_result = TextResult{.row = row, .column = column, .type = record.type, .offset = record.offset};
        continue;
      }
      case biff::kString: {
        if (!text_result) continue;
        BiffCursor text_cursor(record);
        auto text = globals.text.read(text_cursor, 2);
        if (!text) return cut_short(record);
        const TextResult held = *text_result;
        text_result.reset();
        if (auto added = cells.add(held.row, held.column, *text); !added) return std::unexpected(added.error());
        continue;
      }
      default: continue;
    }
    text_result.reset();
    if (!value || cursor.overrun()) return cut_short(record);
    if (auto added = cells.add(row, column, *value); !added) return std::unexpected(added.error());
  }
  return cells;
}

}  // namespace folv::vdp
