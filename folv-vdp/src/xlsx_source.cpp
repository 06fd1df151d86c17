#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "datasource_log.hpp"
#include "folv/core/file_name.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/datasource.hpp"
#include "table_builder.hpp"
#include "workbook.hpp"

namespace folv::vdp {
namespace {

using Opener = OpenedWorkbook (*)(const std::string&);

// The extension of the file's name; empty when it has none.
std::string_view extension_of(std::string_view path) {
  const auto name = core::last_path_component(path);
  return name ? core::file_extension(*name) : std::string_view();
}

// The reader of each workbook extension; the page's list of data files comes from it too.
constexpr std::pair<std::string_view, Opener> kReaders[] = {
    {"xls", open_xls},   {"xla", open_xls},   {"xlsx", open_xlsx}, {"xlsm", open_xlsx},
    {"xlam", open_xlsx}, {"xlsb", open_xlsb}, {"ods", open_ods},
};

std::optional<Opener> opener_for(std::string_view extension) {
  for (const auto& [ext, open] : kReaders) {
    if (ext == extension) return open;
  }
  return std::nullopt;
}

std::expected<std::unique_ptr<WorkbookReader>, VdpError> open_workbook(const std::string& path) {
  if (auto open = opener_for(extension_of(path))) {
    auto workbook = (*open)(path);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    return std::move(*workbook);
  }
  auto xls = open_xls(path);
  if (xls) return std::move(*xls);
  for (Opener open : {open_xlsx, open_xlsb, open_ods}) {
    if (auto workbook = open(path)) return std::move(*workbook);
  }
  // A workbook too old to read is said to be one, not a file of no known format.
  if (older_biff_file(path)) return std::unexpected(std::move(xls.error()));
  return std::unexpected(VdpError::excel("Cannot detect file format"));
}

}  // namespace

const std::vector<std::string_view>& workbook_extensions() {
  static const std::vector<std::string_view> extensions = [] {
    std::vector<std::string_view> all;
    for (const auto& [ext, open] : kReaders) all.push_back(ext);
    return all;
  }();
  return extensions;
}

std::expected<Dataset, VdpError> load_xlsx(const std::string& path, const std::optional<std::string>& sheet,
                                           std::uint32_t header_row) {
  datasource_log().info("Loading XLSX from {}", path);
  auto workbook = open_workbook(path);
  if (!workbook) return std::unexpected(std::move(workbook.error()));
  const auto& names = (*workbook)->sheet_names();
  if (!sheet && names.empty()) return std::unexpected(VdpError::excel("No sheets found"));
  // The first sheet is the first worksheet: a chart sheet before it holds no records.
  const auto first = std::ranges::find_if(names, [&](const std::string& n) { return (*workbook)->is_worksheet(n); });
  if (!sheet && first == names.end()) {
    return std::unexpected(VdpError::excel(fmt::format("the workbook has no worksheet: its first sheet {} is a chart",
                                                       core::text::quoted(names.front()))));
  }
  auto read = (*workbook)->read_sheet(sheet ? *sheet : *first);
  if (!read) return std::unexpected(std::move(read.error()));
  workbook->reset();

  // The used range: the rows and columns between the first and the last that hold a value.
  auto& cells = read->cells();
  if (cells.empty()) {
    datasource_log().debug("XLSX loaded: 0 rows, 0 columns");
    return Dataset{};
  }
  std::uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
  for (const auto& cell : cells) {
    top = std::min(top, cell.row);
    bottom = std::max(bottom, cell.row);
    left = std::min(left, cell.column);
    right = std::max(right, cell.column);
  }
  const std::uint64_t rows = std::uint64_t{bottom} - top + 1;
  if (header_row >= rows) {
    return std::unexpected(VdpError::excel(fmt::format("header_row {} >= total rows {}", header_row, rows)));
  }
  const std::size_t width = std::size_t{right} - left + 1;
  // Row by row, so each row's texts can be taken in turn.
  std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
  auto cell = cells.begin();
  auto take_row = [&](std::uint32_t row) {
    std::vector<std::string> texts(width);
    for (; cell != cells.end() && cell->row == row; ++cell) texts[cell->column - left] = std::move(cell->text);
    return texts;
  };
  while (cell != cells.end() && cell->row < top + header_row) ++cell;  // the rows above the header
  std::vector<std::string> header = take_row(top + header_row);
  // A record holds a cell for each distinct column name (the empty columns of a wide range
  // share one), so that is what a far value costs, not the range's every position.
  const std::size_t distinct = RecordKeys(header).names().size();
  const std::uint64_t records = rows - header_row - 1;
  if (records * distinct > kMaxCells) {
    return std::unexpected(VdpError::excel(
        fmt::format("the sheet's {} records of {} distinct columns are more than the limit of {} cells", records,
                    distinct, kMaxCells)));
  }
  TableBuilder table(std::move(header));
  for (std::uint64_t row = std::uint64_t{top} + header_row + 1; row <= bottom; ++row) {
    std::vector<std::pair<std::size_t, std::string>> texts;
    for (; cell != cells.end() && cell->row == row; ++cell) texts.emplace_back(cell->column - left, std::move(cell->text));
    table.add_sparse_row(std::move(texts));
  }
  cells.clear();
  cells.shrink_to_fit();
  Dataset dataset = std::move(table).finish();
  datasource_log().debug("XLSX loaded: {} rows, {} columns", dataset.records.size(), dataset.columns.size());
  return dataset;
}

}  // namespace folv::vdp
