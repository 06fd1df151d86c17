#include "folv/vdp/source_kinds.hpp"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "folv/core/vdp_source.hpp"
#include "workbook.hpp"

namespace folv::vdp {

namespace {

namespace src = core::vdp_source;

// The extensions each kind of source is read from, one case a kind: a new kind of data
// source stops the build here until its files are named.
struct Extensions {
  std::vector<std::string_view> operator()(const src::Csv&) const { return {"csv", "txt"}; }
  std::vector<std::string_view> operator()(const src::Tsv&) const { return {"tsv", "tab"}; }
  // Every workbook a reader takes by its name is a workbook source.
  std::vector<std::string_view> operator()(const src::Xlsx&) const { return workbook_extensions(); }
  std::vector<std::string_view> operator()(const src::Json&) const { return {"json"}; }
  std::vector<std::string_view> operator()(const src::Sqlite&) const { return {"sqlite", "sqlite3", "db"}; }
};

}  // namespace

const std::vector<SourceFileKind>& source_file_kinds() {
  // Each kind's type is its tag in the job's JSON form, in the order of the kinds.
  static const std::vector<SourceFileKind> kinds = [] {
    std::vector<SourceFileKind> all;
    core::rec::apply(
        [&](const auto&... alt) {
          auto add = [&](const auto& kind) {
            using Source = typename std::remove_cvref_t<decltype(kind)>::type;
            for (std::string_view extension : Extensions{}(Source{}))
              all.push_back({std::string(extension), std::string(kind.tag)});
          };
          (add(alt), ...);
        },
        core::Enum<core::VdpSource>::variants);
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
