// The in-memory form of a data source: typed columns and records of cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folv::vdp {

enum class ColumnType { Int, Float, Date, Bool, Text };

// The value of one cell. A typed cell converted from a source's text keeps that text:
// it is what a placeholder receives ("007" stays "007"), while the value serves the
// formatters. Cells read as typed values (JSON, SQLite) have no source text.
class CellValue {
 public:
  enum class Kind { Empty, Bool, Int, Float, Text };

  CellValue() = default;  // Empty
  static CellValue boolean(bool value);
  static CellValue integer(std::int64_t value);
  static CellValue floating(double value);
  static CellValue text(std::string value);
  // The value `this` holds, read from `source`.
  CellValue read_from(std::string source) &&;

  Kind kind() const { return kind_; }
  bool as_bool() const { return value_.b; }
  std::int64_t as_int() const { return value_.i; }
  double as_float() const { return value_.f; }
  // Text: the text.
  const std::string& as_text() const { return text_; }
  // A typed cell's source text, or nullptr.
  const std::string* source_text() const { return has_source_ ? &text_ : nullptr; }

  friend bool operator==(const CellValue& a, const CellValue& b);

 private:
  Kind kind_ = Kind::Empty;
  bool has_source_ = false;
  union {
    bool b;
    std::int64_t i;
    double f;
  } value_{};
  std::string text_;  // Text: the text; a typed cell: its source text, if any
};

struct DatasetColumn {
  std::string name;
  ColumnType column_type = ColumnType::Text;
  friend bool operator==(const DatasetColumn&, const DatasetColumn&) = default;
};

// The distinct names under which records hold their cells, in byte order; shared by
// every record of one dataset.
class RecordKeys {
 public:
  // `names` in any order, repeats allowed.
  explicit RecordKeys(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  std::optional<std::size_t> index_of(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

// One record: a map from column name to cell, names compared byte for byte.
class Record {
 public:
  Record() = default;
  // The cells under their names; a name given twice keeps its later cell.
  explicit Record(std::vector<std::pair<std::string, CellValue>> cells);
  // `cells` in the order of `keys->names()`, one for each.
  Record(std::shared_ptr<const RecordKeys> keys, std::vector<CellValue> cells);

  const CellValue* find(std::string_view name) const;
  CellValue* find(std::string_view name);
  std::size_t size() const { return cells_.size(); }
  // The names in byte order, and the cells in the same order.
  const std::vector<std::string>& names() const;
  const std::vector<CellValue>& cells() const { return cells_; }

  friend bool operator==(const Record& a, const Record& b);

 private:
  std::shared_ptr<const RecordKeys> keys_;
  std::vector<CellValue> cells_;
};

struct Dataset {
  std::vector<DatasetColumn> columns;  // in source order
  std::vector<Record> records;         // in source order
  friend bool operator==(const Dataset&, const Dataset&) = default;
};

}  // namespace folv::vdp
