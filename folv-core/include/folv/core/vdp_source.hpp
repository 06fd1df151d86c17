// Where a job's data-merge records come from: a file of one of five kinds, and how to read
// it. Written internally tagged ("type"), so each kind's fields are read from buffered
// content.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "folv/core/record.hpp"

namespace folv::core {

namespace vdp_source {
struct Csv {
  std::string stored_path;
  char32_t delimiter = U',';
  bool has_header = false;
};
struct Tsv {
  std::string stored_path;
  bool has_header = false;
};
struct Xlsx {
  std::string stored_path;
  std::string sheet;
  std::uint32_t header_row = 0;  // counted from 0
};
struct Json {
  std::string stored_path;
};
struct Sqlite {
  std::string stored_path;
  std::string query;
};
}  // namespace vdp_source

using VdpSource =
    std::variant<vdp_source::Csv, vdp_source::Tsv, vdp_source::Xlsx, vdp_source::Json, vdp_source::Sqlite>;

template <>
struct Record<vdp_source::Csv> {
  static constexpr std::string_view name = "Csv";
  static constexpr auto fields = rec::List{rec::required("stored_path", &vdp_source::Csv::stored_path),
                                           rec::required("delimiter", &vdp_source::Csv::delimiter),
                                           rec::required("has_header", &vdp_source::Csv::has_header)};
};
template <>
struct Record<vdp_source::Tsv> {
  static constexpr std::string_view name = "Tsv";
  static constexpr auto fields = rec::List{rec::required("stored_path", &vdp_source::Tsv::stored_path),
                                           rec::required("has_header", &vdp_source::Tsv::has_header)};
};
template <>
struct Record<vdp_source::Xlsx> {
  static constexpr std::string_view name = "Xlsx";
  static constexpr auto fields = rec::List{rec::required("stored_path", &vdp_source::Xlsx::stored_path),
                                           rec::required("sheet", &vdp_source::Xlsx::sheet),
                                           rec::required("header_row", &vdp_source::Xlsx::header_row)};
};
template <>
struct Record<vdp_source::Json> {
  static constexpr std::string_view name = "Json";
  static constexpr auto fields = rec::List{rec::required("stored_path", &vdp_source::Json::stored_path)};
};
template <>
struct Record<vdp_source::Sqlite> {
  static constexpr std::string_view name = "Sqlite";
  static constexpr auto fields = rec::List{rec::required("stored_path", &vdp_source::Sqlite::stored_path),
                                           rec::required("query", &vdp_source::Sqlite::query)};
};
template <>
struct Enum<VdpSource> {
  static constexpr std::string_view name = "VdpSource";
  static constexpr EnumShape shape = EnumShape::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr auto variants =
      rec::List{rec::fields<vdp_source::Csv>("Csv", "csv"), rec::fields<vdp_source::Tsv>("Tsv", "tsv"),
                rec::fields<vdp_source::Xlsx>("Xlsx", "xlsx"), rec::fields<vdp_source::Json>("Json", "json"),
                rec::fields<vdp_source::Sqlite>("Sqlite", "sqlite")};
};

}  // namespace folv::core
