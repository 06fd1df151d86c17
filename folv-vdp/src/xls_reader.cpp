// The XLS (and XLA) reader, over the BIFF reader of freexl. freexl hands dates and times
// over as text; they are turned back into the serial day numbers the workbook holds.
#include <freexl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "compound_file.hpp"
#include "workbook.hpp"
#include "xls_sheet_scan.hpp"

namespace folv::vdp {
namespace {

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "no such file";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an XLS file";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "cannot read it as an XLS file";
    default: return fmt::format("damaged or unsupported file (error {})", code);
  }
}

struct Close {
  void operator()(const void* handle) const { freexl_close(handle); }
};

// Digits at text[k..k+n), advancing k.
std::optional<int> digits(std::string_view text, std::size_t& k, std::size_t n) {
  int value = 0;
  if (k + n > text.size()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data() + k, text.data() + k + n, value);
  if (ec != std::errc() || end != text.data() + k + n) return std::nullopt;
  k += n;
  return value;
}

// "YYYY-MM-DD" as days since the workbook's epoch; the 1900 system counts the day that
// never was, 1900-02-29, so its serials from March 1900 on are one higher.
std::optional<double> date_serial(std::string_view text, bool from_1904) {
  std::size_t k = 0;
  auto y = digits(text, k, 4);
  if (!y || k >= text.size() || text[k++] != '-') return std::nullopt;
  auto m = digits(text, k, 2);
  if (!m || k >= text.size() || text[k++] != '-') return std::nullopt;
  auto d = digits(text, k, 2);
  if (!d) return std::nullopt;
  using namespace std::chrono;
  const sys_days date{year{*y} / month{static_cast<unsigned>(*m)} / day{static_cast<unsigned>(*d)}};
  if (from_1904) return (date - sys_days{year{1904} / January / 1}).count();
  const auto days = (date - sys_days{year{1899} / December / 31}).count();
  return static_cast<double>(date >= sys_days{year{1900} / March / 1} ? days + 1 : days);
}

// "HH:MM:SS" as the fraction of a day.
std::optional<double> time_fraction(std::string_view text) {
  std::size_t k = 0;
  auto h = digits(text, k, 2);
  if (!h || k >= text.size() || text[k++] != ':') return std::nullopt;
  auto m = digits(text, k, 2);
  if (!m || k >= text.size() || text[k++] != ':') return std::nullopt;
  auto s = digits(text, k, 2);
  if (!s) return std::nullopt;
  return (*h * 3600.0 + *m * 60.0 + *s) / 86400.0;
}

SheetValue cell_value(const FreeXL_CellValue& cell, bool from_1904) {
  switch (cell.type) {
    case FREEXL_CELL_INT: return std::int64_t{cell.value.int_value};
    case FREEXL_CELL_DOUBLE: return cell.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return std::string(cell.value.text_value ? cell.value.text_value : "");
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: {
      const std::string_view text = cell.value.text_value ? cell.value.text_value : "";
      std::optional<double> serial;
      if (cell.type == FREEXL_CELL_TIME) {
        serial = time_fraction(text);
      } else if (auto date = date_serial(text.substr(0, 10), from_1904)) {
        serial = *date;
        if (cell.type == FREEXL_CELL_DATETIME) {
          auto time = text.size() > 11 ? time_fraction(text.substr(11)) : std::nullopt;
          serial = time ? std::optional(*serial + *time) : std::nullopt;
        }
      }
      if (serial) return DateSerial{*serial};
      return std::string(text);
    }
    default: return std::monostate();
  }
}

class XlsReader final : public WorkbookReader {
 public:
  static OpenedWorkbook open(const std::string& path) {
    // The compound file and the sheets' ranges are checked before freexl trusts them.
    auto stream = WorkbookStream::open(path);
    if (!stream) return std::unexpected(fmt::format("XLS: cannot open {}: {}", path, stream.error()));
    auto scanned = scan_sheets(*stream);
    if (!scanned) return std::unexpected(fmt::format("XLS: cannot open {}: {}", path, scanned.error()));
    const void* raw = nullptr;
    const int rc = freexl_open(path.c_str(), &raw);
    std::unique_ptr<const void, Close> handle(raw);
    if (rc != FREEXL_OK) return std::unexpected(fmt::format("XLS: cannot open {}: {}", path, freexl_error_text(rc)));
    unsigned int password = 0, count = 0, date_mode = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
      return std::unexpected(fmt::format("XLS: {} is password-protected", path));
    }
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK ||
        freexl_get_info(raw, FREEXL_BIFF_DATEMODE, &date_mode) != FREEXL_OK) {
      return std::unexpected(fmt::format("XLS: cannot read the workbook of {}", path));
    }
    // freexl numbers every sheet record, or only the worksheets'.
    if (count != scanned->size()) std::erase_if(*scanned, [](const ScannedSheet& s) { return !s.worksheet; });
    if (count != scanned->size()) return std::unexpected(fmt::format("XLS: cannot read the workbook of {}", path));
    auto reader = std::unique_ptr<XlsReader>(
        new XlsReader(std::move(handle), date_mode == FREEXL_BIFF_DATEMODE_1904, std::move(*scanned)));
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(raw, static_cast<unsigned short>(i), &name) != FREEXL_OK) {
        return std::unexpected(fmt::format("XLS: cannot read the name of sheet {}", i + 1));
      }
      reader->names_.emplace_back(name ? name : "");
    }
    return reader;
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  std::expected<SheetCells, std::string> read_sheet(std::string_view name) override {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return std::unexpected(fmt::format("XLS: the workbook has no sheet named {}", name));
    const void* handle = handle_.get();
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(it - names_.begin())) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
      return std::unexpected(fmt::format("XLS: cannot read sheet {}", name));
    }
    // Only the positions the sheet's records fill are asked for: the declared range may
    // be far larger than the data.
    const ScannedSheet& sheet = sheets_[static_cast<std::size_t>(it - names_.begin())];
    SheetCells cells;
    for (const auto& [row, column] : sheet.filled) {
      if (row >= rows || column >= columns) continue;
      FreeXL_CellValue cell;
      const int rc = freexl_get_cell_value(handle, row, static_cast<unsigned short>(column), &cell);
      if (rc != FREEXL_OK)
        return std::unexpected(fmt::format("XLS: cannot read sheet {}: {}", name, freexl_error_text(rc)));
      // Booleans and errors arrive as integers; their own records tell them apart.
      const auto corrected =
          cell.type == FREEXL_CELL_INT ? sheet.bool_error.find({row, column}) : sheet.bool_error.end();
      const SheetValue value = corrected != sheet.bool_error.end() ? corrected->second : cell_value(cell, from_1904_);
      if (auto added = cells.add(row, column, value); !added) {
        return std::unexpected(fmt::format("XLS: sheet {} {}", name, added.error()));
      }
    }
    return cells;
  }

 private:
  XlsReader(std::unique_ptr<const void, Close> handle, bool from_1904, std::vector<ScannedSheet> sheets)
      : handle_(std::move(handle)), from_1904_(from_1904), sheets_(std::move(sheets)) {}

  std::unique_ptr<const void, Close> handle_;
  bool from_1904_;
  std::vector<ScannedSheet> sheets_;  // in freexl's numbering
  std::vector<std::string> names_;
};

}  // namespace

OpenedWorkbook open_xls(const std::string& path) { return XlsReader::open(path); }

}  // namespace folv::vdp
