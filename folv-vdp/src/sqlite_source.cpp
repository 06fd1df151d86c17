#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "datasource_log.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/datasource.hpp"

namespace folv::vdp {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

constexpr std::chrono::milliseconds kBusyTimeout{5000}, kBusyPause{10};

// The failure the SQLite layer reports on `db`.
VdpError vdp_error_from_sqlite(sqlite3* db) { return VdpError::sqlite(sqlite3_errmsg(db)); }

// Lets a statement read and nothing else: no writes, no ATTACH, no PRAGMA, no schema
// change. Read-only opening already stops writes; ATTACH would pass it.
int read_only_authorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    default: return SQLITE_DENY;
  }
}

std::expected<Db, VdpError> open_read_only(const std::string& path) {
  // An absolute path never reads as a "file:" URI, whatever the library's defaults.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(VdpError::sqlite(fmt::format("cannot resolve {}: {}", path, ec.message())));
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(absolute.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    if (!db) return std::unexpected(VdpError::sqlite(sqlite3_errstr(rc)));
    return std::unexpected(vdp_error_from_sqlite(db.get()));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(db.get(), read_only_authorizer, nullptr);
  return db;
}

CellValue column_cell(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return CellValue::integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return CellValue::floating(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const int size = sqlite3_column_bytes(stmt, i);
      // Invalid UTF-8 is shown with replacement characters.
      return CellValue::text(core::text::utf8_lossy(std::string_view(text ? text : "", size)));
    }
    case SQLITE_BLOB: return CellValue::text(fmt::format("<blob {} bytes>", sqlite3_column_bytes(stmt, i)));
    default: return {};
  }
}

// Asked by SQLite every few thousand steps of a running statement: nonzero stops it, so an
// endless query ends at its time limit or the caller's cancellation. A database locked by
// another connection is waited for up to 5 s, in short pauses that ask the same.
class QueryWatch {
 public:
  explicit QueryWatch(const QueryLimits& limits)
      : limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.time) {}

  void attach(sqlite3* db) {
    sqlite3_progress_handler(db, kStepsBetweenChecks, &QueryWatch::check, this);
    sqlite3_busy_handler(db, &QueryWatch::busy, this);
  }

  // Why the statement was stopped; none while it was not.
  std::optional<VdpError> stopped() const {
    if (cancelled_) return VdpError::sqlite("the query was cancelled");
    if (timed_out_) {
      return VdpError::sqlite(fmt::format("the query ran longer than the limit of {} s",
                                          core::text::display(static_cast<double>(limits_.time.count()) / 1000)));
    }
    return std::nullopt;
  }

 private:
  static constexpr int kStepsBetweenChecks = 10'000;

  static int check(void* self) {
    auto* watch = static_cast<QueryWatch*>(self);
    watch->cancelled_ = watch->limits_.cancelled && watch->limits_.cancelled();
    watch->timed_out_ = std::chrono::steady_clock::now() > watch->deadline_;
    return watch->cancelled_ || watch->timed_out_ ? 1 : 0;
  }

  // Nonzero waits on: the lock is asked for again after a pause.
  static int busy(void* self, int tries) {
    auto* watch = static_cast<QueryWatch*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) watch->busy_since_ = now;
    if (check(self) != 0 || now - watch->busy_since_ >= kBusyTimeout) return 0;
    std::this_thread::sleep_for(kBusyPause);
    return 1;
  }

  const QueryLimits& limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point busy_since_;
  bool cancelled_ = false;
  bool timed_out_ = false;
};

// The cell of one value, refused past the cell and dataset text limits; `text` counts the
// dataset's text so far.
std::expected<CellValue, VdpError> bounded_cell(sqlite3_stmt* stmt, int i, std::uint64_t row, std::uint64_t& text,
                                                const QueryLimits& limits) {
  CellValue cell = column_cell(stmt, i);
  const std::size_t size = cell.kind() == CellValue::Kind::Text ? cell.as_text().size() : 0;
  if (size > limits.cell_text) {
    return std::unexpected(VdpError::sqlite(
        fmt::format("the value in row {}, column {} holds {} bytes of text, more than the limit of {} a cell", row,
                    i + 1, size, TextSourceLimits::describe(limits.cell_text))));
  }
  if (size > limits.text - text) {
    return std::unexpected(
        VdpError::sqlite(fmt::format("the rows hold more than the limit of {} of text, reached in row {}",
                                     TextSourceLimits::describe(limits.text), row)));
  }
  text += size;
  return cell;
}

}  // namespace

std::expected<Dataset, VdpError> load_sqlite(const std::string& path, const std::string& query,
                                             const QueryLimits& limits) {
  datasource_log().info("Loading SQLite from {}", path);
  if (query.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(VdpError::sqlite("query text too long"));
  }
  auto db = open_read_only(path);
  if (!db) return std::unexpected(std::move(db.error()));
  // Declared before the statement, so that it outlives every step of it.
  QueryWatch watch(limits);
  watch.attach(db->get());

  // Only the first statement is compiled; the rest of the text is ignored.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db->get(), query.data(), static_cast<int>(query.size()), &raw, nullptr) != SQLITE_OK) {
    return std::unexpected(watch.stopped().value_or(vdp_error_from_sqlite(db->get())));
  }
  Statement stmt(raw);
  if (!stmt) return std::unexpected(VdpError::sqlite("the query holds no statement"));
  if (!sqlite3_stmt_readonly(stmt.get())) return std::unexpected(VdpError::sqlite("the query must only read"));
  if (const int count = sqlite3_bind_parameter_count(stmt.get()); count != 0) {
    return std::unexpected(VdpError::sqlite(fmt::format("the query has {} parameters; none can be bound", count)));
  }

  const int width = sqlite3_column_count(stmt.get());
  std::vector<std::string> names;
  for (int i = 0; i < width; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
    names.emplace_back(name ? name : "");
  }
  auto keys = std::make_shared<const RecordKeys>(names);
  std::vector<std::size_t> slots;
  for (const auto& name : names) slots.push_back(*keys->index_of(name));

  // Rows past either bound are refused: the limit's own, and the one the dataset's cells give.
  const std::uint64_t rows_of_cells = kMaxCells / static_cast<std::uint64_t>(std::max(width, 1));
  Dataset dataset;
  std::vector<CellValue> first_row;
  std::uint64_t text = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(watch.stopped().value_or(vdp_error_from_sqlite(db->get())));
    const std::uint64_t row = dataset.records.size() + 1;
    if (row > limits.rows) {
      return std::unexpected(
          VdpError::sqlite(fmt::format("the query returns more than the limit of {} rows", limits.rows)));
    }
    if (row > rows_of_cells) {
      return std::unexpected(VdpError::sqlite(
          fmt::format("the query returns more than {} rows of {} columns, more than the limit of {} cells",
                      rows_of_cells, width, kMaxCells)));
    }
    std::vector<CellValue> cells(keys->names().size());
    for (int i = 0; i < width; ++i) {
      auto cell = bounded_cell(stmt.get(), i, row, text, limits);
      if (!cell) return std::unexpected(std::move(cell.error()));
      if (dataset.records.empty()) first_row.push_back(*cell);
      cells[slots[i]] = std::move(*cell);
    }
    dataset.records.emplace_back(keys, std::move(cells));
  }
  for (int i = 0; i < width; ++i) {
    ColumnType type = ColumnType::Text;
    if (!first_row.empty() && first_row[i].kind() == CellValue::Kind::Int) type = ColumnType::Int;
    if (!first_row.empty() && first_row[i].kind() == CellValue::Kind::Float) type = ColumnType::Float;
    dataset.columns.push_back({std::move(names[i]), type});
  }
  datasource_log().debug("SQLite loaded: {} rows, {} columns", dataset.records.size(), dataset.columns.size());
  return dataset;
}

}  // namespace folv::vdp
