// The registry: every template the user can choose from, the built-ins and the user's
// own, each under its 128-bit id. Built afresh for every listing and every apply.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "folv/templates/archive.hpp"
#include "folv/templates/error.hpp"
#include "folv/templates/store.hpp"
#include "folv/templates/template.hpp"

namespace folv::templates {

struct UuidHash {
  std::size_t operator()(const core::Uuid& id) const noexcept;
};

class TemplateRegistry {
 public:
  // A registry of the 34 built-ins.
  static TemplateRegistry with_builtins();

  // Inserts or replaces; without a thumbnail an earlier thumbnail of the id stays.
  void insert(Template tpl, std::optional<Thumbnail> thumbnail);

  // Inserts each record in order; one whose id is registered already (a built-in or an
  // earlier record) is refused with a File error naming its archive. Every record is
  // handled; the others stay inserted even when errors are returned.
  std::expected<void, std::vector<TemplateError>> insert_user_templates(std::vector<LoadedTemplate> loaded);

  const Template* get(const core::Uuid& id) const;

  // Built-ins first, then by name in byte order.
  std::vector<const TemplateMeta*> list() const;

 private:
  std::unordered_map<core::Uuid, Template, UuidHash> templates_;
  std::unordered_map<core::Uuid, Thumbnail, UuidHash> thumbnails_;
};

// The errors' texts joined by "; ".
std::string join_template_errors(const std::vector<TemplateError>& errors);

// The built-ins and every archive of the user's store, or the text a command replies
// with: "Cannot open template store: {}" or "Cannot load user templates: {}".
std::expected<TemplateRegistry, std::string> load_template_registry(const UserFolders& folders);

}  // namespace folv::templates
