// The summary of one template exchanged with the front end, and the two text forms of a
// template id: the UUID inside files and logs, the ULID text of the same 128 bits
// (the UUID's bytes read as one big-endian number) towards the front end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <folv/core/id.hpp>
#include <folv/core/record.hpp>

#include "folv/templates/template.hpp"

namespace folv::templates {

struct TemplateInfo {
  core::Ulid id;
  std::string name;
  std::string category;
  std::vector<std::string> tags;
  bool is_built_in = false;
  std::optional<std::string> thumbnail_path;  // never sent; optional on input
};

core::Ulid ulid_of(const core::Uuid& id);
core::Uuid uuid_of(const core::Ulid& id);

TemplateInfo template_info(const TemplateMeta& meta);

}  // namespace folv::templates

namespace folv::core {

// The command layer names this record "TemplateMeta" in its reading errors.
template <>
struct Record<templates::TemplateInfo> {
  using I = templates::TemplateInfo;
  static constexpr std::string_view name = "TemplateMeta";
  static constexpr auto fields = rec::List{
      rec::required("id", &I::id),
      rec::required("name", &I::name),
      rec::required("category", &I::category),
      rec::required("tags", &I::tags),
      rec::required("is_built_in", &I::is_built_in),
      rec::optional("thumbnail_path", &I::thumbnail_path),
  };
};
FOLV_CODEC_EXTERN(templates::TemplateInfo);

}  // namespace folv::core
