// The data-source loaders: each reads its whole source into a Dataset in one call and
// releases the file before it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "folv/core/vdp_source.hpp"
#include "folv/vdp/dataset.hpp"
#include "folv/vdp/dataset_limits.hpp"
#include "folv/vdp/text_source_limits.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// Delimited text: the delimiter byte, '"' as the quote, records ending at CR, LF or CR LF,
// blank lines skipped, a leading byte-order mark skipped; every record has the first
// record's field count. Without a header the columns are col0, col1, ... Only a regular
// file opens; the file, each record and each field stay within `limits`.
std::expected<Dataset, VdpError> load_csv(const std::string& path, char delimiter, bool has_header,
                                          const TextSourceLimits& limits = {});
std::expected<Dataset, VdpError> load_tsv(const std::string& path, bool has_header,
                                          const TextSourceLimits& limits = {});

// A JSON file holding an array of objects; the first object's keys, in byte order, are
// the columns. Only a regular file within the file limit opens.
std::expected<Dataset, VdpError> load_json(const std::string& path, const TextSourceLimits& limits = {});

// What a query may cost before it is stopped, and the caller's cancellation, which is asked
// while the query runs.
struct QueryLimits {
  std::chrono::milliseconds time{30'000};
  std::uint64_t rows = std::uint64_t{1} << 20;
  std::size_t cell_text = kMaxCellText;
  std::uint64_t text = kMaxDatasetText;
  std::function<bool()> cancelled;
};

// The rows of the first statement of `query`, run on the database read-only. A
// statement that writes, attaches or has parameters is refused; a missing file is never
// created. A query past a limit, or cancelled, is stopped with an error saying so.
std::expected<Dataset, VdpError> load_sqlite(const std::string& path, const std::string& query,
                                             const QueryLimits& limits = {});

// One sheet of a workbook (XLSX, XLSM, XLAM, XLSB, XLS, XLA or ODS, by the file name's
// extension, else whichever reader opens it): the row `header_row` of the used range names
// the columns, the rows below it are the records. No sheet: the workbook's first.
std::expected<Dataset, VdpError> load_xlsx(const std::string& path, const std::optional<std::string>& sheet,
                                           std::uint32_t header_row);

// Runs the loader of the source's kind; a failure is the error whose message is "CSV load:
// {}", "TSV load: {}", "XLSX load: {}", "JSON load: {}" or "SQLite load: {}" with the
// loader's error's message.
// `cancelled`, when given, stops a query that is still running.
std::expected<Dataset, VdpError> load_source(const core::VdpSource& source,
                                             const std::function<bool()>& cancelled = {});

}  // namespace folv::vdp
