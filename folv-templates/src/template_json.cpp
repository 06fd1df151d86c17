#include "template_json.hpp"

#include <folv/core/non_finite.hpp>

namespace folv::templates {

std::expected<std::string, TemplateError> serialize_template(const Template& tpl) {
  if (auto path = core::find_non_finite(tpl))
    return std::unexpected(TemplateError::json("cannot write the non-finite number at " + *path));
  return core::to_json_text_pretty(tpl);
}

core::ReadResult<Template> deserialize_template(const core::Json& document) {
  return core::read_json<Template>(document);
}

}  // namespace folv::templates

namespace folv::core {

FOLV_CODEC_INSTANTIATE(templates::Template);

}  // namespace folv::core
