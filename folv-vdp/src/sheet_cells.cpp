/*
 * Converts the cell values that workbook files store into the text a dataset holds, and collects
 * that text under fixed limits. Error cells come in as text or as a byte code and become a
 * CellErrorKind, and packed numbers are unpacked by rk_value. SheetCells::add then turns each
 * value into text through sheet_value_text and counts its bytes, so the limits apply to the
 * converted text and not to the stored form.
 */
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "cell_types.hpp"
#include "folv/core/overloaded.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/text_source_limits.hpp"
#include "workbook.hpp"

namespace folv::vdp {
namespace {

// The enumerator's value is the index, so the names must stay in the order CellErrorKind declares
// them.
std::string_view error_name(CellErrorKind kind) {
  static constexpr std::string_view names[] = {"Div0", "NA", "Name", "Null", "Num", "Ref", "Value", "GettingData"};
  return names[static_cast<int>(kind)];
}

}  // namespace

VdpError no_sheet_named(std::string_view name, const std::vector<std::string>& sheets) {
  if (sheets.empty())
    return VdpError::excel(fmt::format("the workbook has no sheet named {}; it has no sheets", core::text::quoted(name)));
  std::string listed;
  for (const std::string& sheet : sheets) listed += (listed.empty() ? "" : ", ") + core::text::quoted(sheet);
  return VdpError::excel(
      fmt::format("the workbook has no sheet named {}; its sheet{} {}", core::text::quoted(name),
                  sheets.size() == 1 ? " is" : "s are", listed));
}

// The match is exact, case included; any other text gives nullopt.
std::optional<CellErrorKind> cell_error_from_text(std::string_view text) {
  static constexpr std::pair<std::string_view, CellErrorKind> errors[] = {
      {"#DIV/0!", CellErrorKind::Div0},  {"#N/A", CellErrorKind::NA},
      {"#NAME?", CellErrorKind::Name},   {"#NULL!", CellErrorKind::Null},
      {"#NUM!", CellErrorKind::Num},     {"#REF!", CellErrorKind::Ref},
      {"#VALUE!", CellErrorKind::Value}, {"#GETTING_DATA", CellErrorKind::GettingData},
  };
  for (const auto& [name, kind] : errors) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

std::optional<CellErrorKind> cell_error_from_code(std::uint8_t code) {
  switch (code) {
    case 0x00: return CellErrorKind::Null;
    case 0x07: return CellErrorKind::Div0;
    case 0x0F: return CellErrorKind::Value;
    case 0x17: return CellErrorKind::Ref;
    case 0x1D: return CellErrorKind::Name;
    case 0x24: return CellErrorKind::Num;
    case 0x2A: return CellErrorKind::NA;
    case 0x2B: return CellErrorKind::GettingData;
    default: return std::nullopt;
  }
}

// An unknown code becomes the plain string "#ERR", which sheet_value_text passes through, while a
// known one such as 0x07 ends as "#ERR:Div0".
SheetValue cell_error_value(std::uint8_t code) {
  if (auto kind = cell_error_from_code(code)) return *kind;
  return std::string("#ERR");
}

// Bit 0 asks for a division by 100 and bit 1 marks an integer in the upper 30 bits. For example
// 49383 is 12345 * 4 + 3, so it gives 12345 / 100 = 123.45.
SheetValue rk_value(std::uint32_t rk) {
  const bool hundredths = rk & 1;
  double value = 0;
  if (rk & 2) {
    // The cast to signed comes before the shift so that the sign is kept: 0xFFFFFFFE gives -1.
    const auto integer = static_cast<std::int32_t>(rk) >> 2;
    if (!hundredths) return std::int64_t{integer};
    value = integer;
  } else {
    // The upper 30 bits are the top of a double whose other bits are zero: 0x3FF00000 gives 1.0.
    value = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  }
  return hundredths ? value / 100 : value;
}

std::string sheet_value_text(const SheetValue& value) {
  return std::visit(core::Overloaded{
                        [](std::monostate) { return std::string(); },
                        [](std::int64_t v) { return int_to_text(v); },
                        [](double v) {
                          // The bound keeps the cast within int64 range, and NaN and infinities
                          // fail it, so they go to display below.
                          if (std::fabs(v) < 1e15 && v == std::trunc(v))
                            return int_to_text(static_cast<std::int64_t>(v));
                          return core::text::display(v);
                        },
                        [](const std::string& v) { return v; },
                        [](bool v) { return std::string(v ? "true" : "false"); },
                        [](const IsoText& v) { return v.text; },
                        [](CellErrorKind v) { return fmt::format("#ERR:{}", error_name(v)); },
                    },
                    value);
}

// Both indexes count from zero. The letters have no zero digit, hence the c - 1 in each step:
// column 27 starts at c = 28, gives B, then c = 1 gives A, so row 0 reads "AB1".
std::string cell_reference(std::uint64_t row, std::uint64_t column) {
  std::string letters;
  for (std::uint64_t c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return fmt::format("{}{}", letters, row + 1);
}

std::expected<void, VdpError> SheetCells::add(std::uint64_t row, std::uint64_t column, const SheetValue& value) {
  // Empty cells are dropped before the limits are checked, so one beyond the last allowed row does
  // not fail the sheet.
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (row >= kMaxRows || column >= kMaxColumns || cells_.size() >= kMaxCells) {
    return std::unexpected(VdpError::excel(subject_ + " has more rows, columns or cells than can be read"));
  }
  std::string text = sheet_value_text(value);
  if (text.size() > kMaxCellText) {
    return std::unexpected(VdpError::excel(
        fmt::format("{} holds {} bytes of text in row {}, column {}, more than the limit of {} a cell", subject_,
                    text.size(), row + 1, column + 1, TextSourceLimits::describe(kMaxCellText))));
  }
  // Compared by subtraction so that no sum can overflow; text_bytes_ grows only once this check
  // has passed, which keeps it at or below the limit.
  if (text.size() > kMaxDatasetText - text_bytes_) {
    return std::unexpected(
        VdpError::excel(fmt::format("{} holds more than the limit of {} of text, reached in row {}, column {}",
                                    subject_, TextSourceLimits::describe(kMaxDatasetText), row + 1, column + 1)));
  }
  text_bytes_ += text.size();
  cells_.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), std::move(text)});
  return {};
}

}  // namespace folv::vdp
