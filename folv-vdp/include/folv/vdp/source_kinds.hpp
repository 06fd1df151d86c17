// The data files the data sources read, by the extension of their names: the one list the
// page's file dialog and its guess of a file's kind come from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/record.hpp"

namespace folv::vdp {

struct SourceFileKind {
  // Lower case, without the dot.
  std::string extension;
  // The data source's type tag as the job writes it: "csv", "tsv", "xlsx" (every
  // workbook), "json" or "sqlite".
  std::string type;
};

const std::vector<SourceFileKind>& source_file_kinds();

// The type a file of that extension (any case, without the dot) is read as; none for a
// file no reader takes by its name.
std::optional<std::string_view> source_type_of_extension(std::string_view extension);

}  // namespace folv::vdp

namespace folv::core {

template <>
struct Record<vdp::SourceFileKind> {
  static constexpr std::string_view name = "SourceFileKind";
  static constexpr auto fields = rec::List{rec::required("extension", &vdp::SourceFileKind::extension),
                                           rec::required("type", &vdp::SourceFileKind::type)};
};

}  // namespace folv::core
