#include "folvane/export/layer_notices.hpp"

#include "folv/pdf/source.hpp"
#include "folv/sheet/optional_content.hpp"

namespace folvane {

void add_layer_notices(const folv::core::Job& job, folv::plan::Plan& plan) {
  for (const folv::core::Input& input : job.inputs) {
    if (input.kind != folv::core::InputKind::Pdf) continue;
    auto document = folv::pdf::open_source_pdf(input.stored_path);
    if (!document) continue;
    std::vector<std::string> layers = folv::sheet::layers_not_printed(*document);
    if (layers.empty()) continue;
    plan.notices.emplace_back(std::in_place_type<folv::plan::plan_notice::LayersNotPrinted>, input.filename,
                              std::move(layers));
  }
}

}  // namespace folvane
