#include "folv/project/input_checks.hpp"

#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "folv/core/record.hpp"
#include "folv/core/text.hpp"
#include "folv/project/hash.hpp"

namespace folv::project {
namespace {

// The kind the bytes' signature tells; none for text, which an SVG is.
std::optional<core::InputKind> signature_kind(std::string_view bytes) {
  static constexpr std::pair<std::string_view, core::InputKind> kSignatures[] = {
      {"%PDF-", core::InputKind::Pdf},
      {"\x89PNG\r\n\x1a\n", core::InputKind::Png},
      {"\xff\xd8\xff", core::InputKind::Jpg},
      {std::string_view("II*\0", 4), core::InputKind::Tiff},
      {std::string_view("MM\0*", 4), core::InputKind::Tiff},
  };
  for (const auto& [signature, kind] : kSignatures) {
    if (bytes.starts_with(signature)) return kind;
  }
  // A PDF may have bytes before its header; readers look in the first kilobyte.
  if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return core::InputKind::Pdf;
  return std::nullopt;
}

std::string kind_name(core::InputKind kind) { return core::debug_text(kind); }

}  // namespace

std::expected<void, ProjectError> check_inputs(const core::Job& job, const Project& record) {
  std::map<std::string, std::size_t> ids;
  for (std::size_t i = 0; i < job.inputs.size(); ++i) {
    const core::Input& input = job.inputs[i];
    if (auto [first, added] = ids.try_emplace(input.id.to_string(), i); !added) {
      return std::unexpected(ProjectError::corrupt(
          fmt::format("inputs[{}].id {} is inputs[{}].id too", i, input.id.to_string(), first->second)));
    }
    // Sizes past the last page are never read; a page without one cannot be planned.
    const std::size_t sizes = input.page_sizes_pt.size();
    if (sizes != 0 && sizes < input.pages) {
      return std::unexpected(ProjectError::corrupt(
          fmt::format("input '{}' lists {} page sizes for its {} pages (inputs[{}].page_sizes_pt); each page needs one",
                      core::text::excerpt(input.filename), sizes, input.pages, i)));
    }
    const auto held = record.inputs.find(std::string(short_hash(input.hash_hex)));
    if (held == record.inputs.end()) continue;
    const std::optional<core::InputKind> found = signature_kind(held->second.bytes);
    const bool agrees = found ? *found == input.kind : input.kind == core::InputKind::Svg;
    if (!agrees) {
      return std::unexpected(ProjectError::corrupt(
          fmt::format("inputs[{}].kind is {}, but its file inputs/{}.{} is {}", i, kind_name(input.kind), held->first,
                      held->second.extension, found ? kind_name(*found) : std::string("no image or PDF"))));
    }
  }
  return {};
}

}  // namespace folv::project
