#include "folvane/export/layer_notices.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/marks/optional_content.hpp"

namespace folvane {
namespace {

// The layers a file does not print, read once per content: the plan command runs on every
// layout change, and an input's bytes never change under its hash (an input without one is
// read each time).
std::optional<std::vector<std::string>> layers_not_printed(const folv::core::Input& input) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<std::string>, std::less<>> by_hash;
  if (!input.hash_hex.empty()) {
    std::lock_guard lock(mutex);
    if (auto found = by_hash.find(input.hash_hex); found != by_hash.end()) return found->second;
  }
  auto document = folv::pdf::open_source_pdf(input.stored_path);
  if (!document) return std::nullopt;
  std::vector<std::string> layers = folv::sheet::layers_not_printed(*document);
  if (input.hash_hex.empty()) return layers;
  std::lock_guard lock(mutex);
  return by_hash.try_emplace(input.hash_hex, std::move(layers)).first->second;
}

}  // namespace

void add_layer_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    std::optional<std::vector<std::string>> layers = layers_not_printed(input);
    if (!layers || layers->empty()) continue;
    plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::LayersNotPrinted>, input.filename,
                              std::move(*layers));
  }
}

}  // namespace folvane
