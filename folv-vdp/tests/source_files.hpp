// Helpers of the data-source tests: a scratch folder, files written into it, and a
// dataset shown as text.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cell_types.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/dataset.hpp"

namespace folv::vdp::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folv-vdp-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string_view type_name(ColumnType type) {
  static constexpr std::string_view names[] = {"Int", "Float", "Date", "Bool", "Text"};
  return names[static_cast<int>(type)];
}

// One cell as its kind and value, then the text a placeholder gets where that differs:
// `i:7 "007"`, `b:true "1"`, `f:1.5`, `t:Ann`, `-` for Empty.
inline std::string show(const CellValue& cell) {
  std::string value;
  switch (cell.kind()) {
    case CellValue::Kind::Empty: return "-";
    case CellValue::Kind::Bool: value = cell.as_bool() ? "b:true" : "b:false"; break;
    case CellValue::Kind::Int: value = fmt::format("i:{}", cell.as_int()); break;
    case CellValue::Kind::Float: value = "f:" + core::text::display(cell.as_float()); break;
    case CellValue::Kind::Text: return "t:" + cell.as_text();
  }
  const std::string text = cell_to_text(cell);
  return value.substr(2) == text ? value : fmt::format("{} \"{}\"", value, text);
}

// The columns as "name:Type" on the first line, then each record's cells in column
// order, separated by " | ".
inline std::string show(const Dataset& dataset) {
  std::string out;
  for (std::size_t i = 0; i < dataset.columns.size(); ++i) {
    out += fmt::format("{}{}:{}", i ? " " : "", dataset.columns[i].name, type_name(dataset.columns[i].column_type));
  }
  for (const Record& record : dataset.records) {
    out += '\n';
    for (std::size_t i = 0; i < dataset.columns.size(); ++i) {
      const CellValue* cell = record.find(dataset.columns[i].name);
      out += (i ? " | " : "") + (cell ? show(*cell) : std::string("(none)"));
    }
  }
  return out;
}

template <class E>
std::string show(const std::expected<Dataset, E>& loaded) {
  if (!loaded) {
    if constexpr (std::is_same_v<E, std::string>) {
      return "error: " + loaded.error();
    } else {
      return "error: " + loaded.error().message();
    }
  }
  return show(*loaded);
}

}  // namespace folv::vdp::testing
