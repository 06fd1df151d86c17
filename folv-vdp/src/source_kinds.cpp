#include "folv/vdp/source_kinds.hpp"

#include <algorithm>
#include <cctype>

#include "workbook.hpp"

namespace folv::vdp {

const std::vector<SourceFileKind>& source_file_kinds() {
  static const std::vector<SourceFileKind> kinds = [] {
    std::vector<SourceFileKind> all = {{"csv", "csv"}, {"txt", "csv"}, {"tsv", "tsv"}, {"tab", "tsv"}};
    // Every workbook a reader takes by its name is a workbook source.
    for (std::string_view extension : workbook_extensions()) all.push_back({std::string(extension), "xlsx"});
    all.insert(all.end(), {{"json", "json"}, {"sqlite", "sqlite"}, {"sqlite3", "sqlite"}, {"db", "sqlite"}});
    return all;
  }();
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
