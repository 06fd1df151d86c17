#include "folv/templates/template_info.hpp"

namespace folv::templates {

core::Ulid ulid_of(const core::Uuid& id) {
  core::Ulid ulid;
  for (std::size_t i = 0; i < 8; ++i) ulid.hi = (ulid.hi << 8) | id.bytes[i];
  for (std::size_t i = 8; i < 16; ++i) ulid.lo = (ulid.lo << 8) | id.bytes[i];
  return ulid;
}

core::Uuid uuid_of(const core::Ulid& id) {
  core::Uuid uuid;
  for (std::size_t i = 0; i < 8; ++i) uuid.bytes[i] = static_cast<std::uint8_t>(id.hi >> (56 - 8 * i));
  for (std::size_t i = 0; i < 8; ++i) uuid.bytes[8 + i] = static_cast<std::uint8_t>(id.lo >> (56 - 8 * i));
  return uuid;
}

TemplateInfo template_info(const TemplateMeta& meta) {
  return TemplateInfo{.id = ulid_of(meta.id),
                      .name = meta.name,
                      .category = meta.category,
                      .tags = meta.tags,
                      .is_built_in = meta.builtin,
                      .thumbnail_path = std::nullopt};
}

}  // namespace folv::templates

namespace folv::core {

FOLV_CODEC_INSTANTIATE(templates::TemplateInfo);

}  // namespace folv::core
