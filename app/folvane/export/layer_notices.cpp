/*
 * Asks each PDF input's file which layers it does not print and turns a non-empty answer into a
 * plan notice, in input order. A file that does not open and one without such layers both add
 * nothing.
 */
#include "folvane/export/layer_notices.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/marks/optional_content.hpp"
#include "folvane/export/content_memo.hpp"

namespace folvane {
namespace {

// The layers a file does not print; none when it does not open.
std::optional<std::vector<std::string>> layers_not_printed(const std::filesystem::path& path) {
  auto document = folv::pdf::open_source_pdf(path);
  if (!document) return std::nullopt;
  return folv::sheet::layers_not_printed(*document);
}

}  // namespace

void add_layer_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  // Static, so that answers it holds outlast this call and can serve later plans.
  static ContentMemo<std::optional<std::vector<std::string>>> memo;
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    std::optional<std::vector<std::string>> layers =
        memo.get(input, [&] { return layers_not_printed(input.stored_path); });
    if (!layers || layers->empty()) continue;
    // The list is a local object, so it can be moved into the notice.
    plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::LayersNotPrinted>, input.filename,
                              std::move(*layers));
  }
}

}  // namespace folvane
