// What the spreadsheet loader asks of a workbook reader: the sheet names in workbook
// order, and the cells of one sheet, each already turned into its text.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/vdp/dataset_limits.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

enum class CellErrorKind { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// A date, time or duration stored as ISO 8601 text.
struct IsoText {
  std::string text;
};

// A cell as a reader delivers it. A date or time the file holds as a number with a date
// format is that number, its serial day.
using SheetValue = std::variant<std::monostate, std::int64_t, double, std::string, bool, IsoText, CellErrorKind>;

// The text of a cell: integers in decimal digits; a whole float below 1e15 in magnitude
// as its digits, any other float in its shortest form without exponent; "true"/"false";
// ISO text unchanged; "#ERR:Div0" and the like for errors.
std::string sheet_value_text(const SheetValue& value);

// The name of the cell at 0-based `row` and `column`: "A1", "IV65536".
std::string cell_reference(std::uint64_t row, std::uint64_t column);

// The cells of one sheet that hold a value, with their 0-based positions.
class SheetCells {
 public:
  // Largest sheet the loaders accept, as the largest workbooks allow; its cells and their
  // text are held to the dataset limits.
  static constexpr std::uint32_t kMaxRows = 1u << 20;
  static constexpr std::uint32_t kMaxColumns = 1u << 14;

  struct Cell {
    std::uint32_t row;
    std::uint32_t column;
    std::string text;
  };

  // `subject` names the sheet in the errors of `add` ("the sheet", "table Prices").
  explicit SheetCells(std::string subject = "the sheet") : subject_(std::move(subject)) {}

  // An empty value is passed over. Refused when the position is beyond the sheet, or the
  // cells or their text pass the dataset limits: "{subject} has more rows, columns or
  // cells than can be read", "{subject} holds …".
  [[nodiscard]] std::expected<void, VdpError> add(std::uint64_t row, std::uint64_t column, const SheetValue& value);

  std::vector<Cell>& cells() { return cells_; }

 private:
  std::string subject_;
  std::vector<Cell> cells_;
  std::uint64_t text_bytes_ = 0;
};

class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // Whether the sheet `name` is a worksheet, not a chart or dialog sheet.
  virtual bool is_worksheet(std::string_view name) const = 0;
  // A sheet the workbook does not have, or one that cannot be read, fails with the
  // reader's message; a chart sheet has no cells.
  virtual std::expected<SheetCells, VdpError> read_sheet(std::string_view name) = 0;
};

using OpenedWorkbook = std::expected<std::unique_ptr<WorkbookReader>, VdpError>;

// The refusal of a sheet name the workbook lacks, naming the sheets it has:
// `the workbook has no sheet named "May"; its sheets are "April", "June"`.
VdpError no_sheet_named(std::string_view name, const std::vector<std::string>& sheets);

// Each reader's failures name its format.
OpenedWorkbook open_xls(const std::string& path);
OpenedWorkbook open_xlsx(const std::string& path);
OpenedWorkbook open_xlsb(const std::string& path);
OpenedWorkbook open_ods(const std::string& path);

// The BIFF version, 2 to 4, of a file that is a bare workbook stream of a version before
// BIFF5, which the XLS reader refuses by its version; none for any other file.
std::optional<int> older_biff_file(const std::string& path);

// The extensions (lower case, without the dot) of the files a workbook reader takes by name.
const std::vector<std::string_view>& workbook_extensions();

// The error kind of a cell error text such as "#DIV/0!", or none.
std::optional<CellErrorKind> cell_error_from_text(std::string_view text);
// The error kind of a binary workbook's error code (0x07 for division by zero), or none.
std::optional<CellErrorKind> cell_error_from_code(std::uint8_t code);
// The cell of a binary workbook's error code: its kind, or "#ERR" for a code of no kind.
SheetValue cell_error_value(std::uint8_t code);
// A binary workbook's RK number: a 30-bit integer or the top 30 bits of a double, divided
// by 100 when its lowest bit says so.
SheetValue rk_value(std::uint32_t rk);

}  // namespace folv::vdp
