// The XLS (and XLA) reader: the workbook stream of the compound file, read record by
// record by our own BIFF reader.
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "compound_file.hpp"
#include "folv/io/regular_file.hpp"
#include "workbook.hpp"
#include "xls_workbook.hpp"

namespace folv::vdp {
namespace {

class XlsReader final : public WorkbookReader {
 public:
  static OpenedWorkbook open(const std::string& path) {
    auto fail = [&](const VdpError& why) -> OpenedWorkbook {
      return std::unexpected(why.within(fmt::format("XLS: cannot open {}", path)));
    };
    auto file = CompoundFile::open(path);
    if (!file) {
      // Workbooks before BIFF5 are a bare workbook stream, in no compound file.
      if (auto older = older_biff_file(path)) return fail(older_biff_refusal(*older));
      return fail(file.error());
    }
    // BIFF5 workbooks name their stream "Book".
    auto entry = file->find(u"Workbook");
    if (!entry) entry = file->find(u"Book");
    if (!entry) return fail(VdpError::excel("the file holds no workbook"));
    auto stream = file->read(*entry, "workbook stream");
    if (!stream) return fail(stream.error());
    auto globals = read_xls_globals(*stream);
    if (!globals) return fail(globals.error());
    if (globals->password_protected)
      return std::unexpected(VdpError::excel(fmt::format("XLS: {} is password-protected", path)));
    auto reader = std::unique_ptr<XlsReader>(new XlsReader(std::move(*stream), std::move(*globals)));
    for (const XlsSheet& sheet : reader->globals_.sheets) reader->names_.push_back(sheet.name);
    return reader;
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }
  bool is_worksheet(std::string_view name) const override {
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it != names_.end() && !globals_.sheets[static_cast<std::size_t>(it - names_.begin())].chart;
  }

  std::expected<SheetCells, VdpError> read_sheet(std::string_view name) override {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return std::unexpected(no_sheet_named(name, names_).within("XLS"));
    auto cells = read_xls_sheet(stream_, globals_, globals_.sheets[static_cast<std::size_t>(it - names_.begin())]);
    if (!cells) return std::unexpected(cells.error().within(fmt::format("XLS: cannot read sheet {}", name)));
    return cells;
  }

 private:
  XlsReader(std::string stream, XlsGlobals globals) : stream_(std::move(stream)), globals_(std::move(globals)) {}

  std::string stream_;
  XlsGlobals globals_;
  std::vector<std::string> names_;
};

}  // namespace

std::optional<int> older_biff_file(const std::string& path) {
  auto file = io::open_regular_file(path);
  if (!file) return std::nullopt;
  char start[8];
  const ssize_t got = ::pread(file->fd.get(), start, sizeof start, 0);
  if (got != static_cast<ssize_t>(sizeof start)) return std::nullopt;
  return older_biff_version(std::string_view(start, sizeof start));
}

OpenedWorkbook open_xls(const std::string& path) { return XlsReader::open(path); }

}  // namespace folv::vdp
