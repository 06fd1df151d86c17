#include <sqlite3.h>

#include <filesystem>
#include <limits>
#include <memory>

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

constexpr int kBusyTimeoutMs = 5000;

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
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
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

}  // namespace

std::expected<Dataset, VdpError> load_sqlite(const std::string& path, const std::string& query) {
  datasource_log().info("Loading SQLite from {}", path);
  if (query.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(VdpError::sqlite("query text too long"));
  }
  auto db = open_read_only(path);
  if (!db) return std::unexpected(std::move(db.error()));

  // Only the first statement is compiled; the rest of the text is ignored.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db->get(), query.data(), static_cast<int>(query.size()), &raw, nullptr) != SQLITE_OK) {
    return std::unexpected(vdp_error_from_sqlite(db->get()));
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

  Dataset dataset;
  std::vector<CellValue> first_row;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(vdp_error_from_sqlite(db->get()));
    std::vector<CellValue> cells(keys->names().size());
    for (int i = 0; i < width; ++i) {
      CellValue cell = column_cell(stmt.get(), i);
      if (dataset.records.empty()) first_row.push_back(cell);
      cells[slots[i]] = std::move(cell);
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
