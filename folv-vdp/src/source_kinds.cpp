#include "folv/vdp/source_kinds.hpp"

#include <algorithm>
#include <cctype>

namespace folv::vdp {

const std::vector<SourceFileKind>& source_file_kinds() {
  static const std::vector<SourceFileKind> kinds = {
      {"csv", "csv"},   {"txt", "csv"},   {"tsv", "tsv"},       {"tab", "tsv"},        {"xlsx", "xlsx"},
      {"xlsm", "xlsx"}, {"xlam", "xlsx"}, {"xls", "xlsx"},      {"xla", "xlsx"},       {"xlsb", "xlsx"},
      {"ods", "xlsx"},  {"json", "json"}, {"sqlite", "sqlite"}, {"sqlite3", "sqlite"}, {"db", "sqlite"},
  };
  return kinds;
}

std::optional<std::string_view> source_type_of_extension(std::string_view extension) {
  std::string lower(extension);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SourceFileKind& kind : source_file_kinds())
    if (kind.extension == lower) return kind.type;
  return std::nullopt;
}

}  // namespace folv::vdp
