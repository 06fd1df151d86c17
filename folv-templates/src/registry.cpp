#include "folv/templates/registry.hpp"

#include <algorithm>
#include <cstring>

#include <folv/core/log.hpp>

#include "folv/templates/builtins.hpp"

namespace folv::templates {
namespace {

auto registry_log() { return core::logger("folv_templates::registry"); }

}  // namespace

std::size_t UuidHash::operator()(const core::Uuid& id) const noexcept {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  std::memcpy(&hi, id.bytes.data(), 8);
  std::memcpy(&lo, id.bytes.data() + 8, 8);
  return static_cast<std::size_t>(hi ^ (lo * 0x9e3779b97f4a7c15ULL));
}

TemplateRegistry TemplateRegistry::with_builtins() {
  TemplateRegistry registry;
  for (Template& tpl : builtin_templates()) registry.insert(std::move(tpl), std::nullopt);
  registry_log()->info("TemplateRegistry: loaded {} built-in templates", registry.templates_.size());
  return registry;
}

void TemplateRegistry::insert(Template tpl, std::optional<Thumbnail> thumbnail) {
  const core::Uuid id = tpl.meta.id;
  registry_log()->debug("Registry: inserting template '{}' ({})", tpl.meta.name, id.to_string());
  if (thumbnail) thumbnails_.insert_or_assign(id, std::move(*thumbnail));
  templates_.insert_or_assign(id, std::move(tpl));
}

std::expected<void, std::vector<TemplateError>> TemplateRegistry::insert_user_templates(
    std::vector<LoadedTemplate> loaded) {
  std::vector<TemplateError> errors;
  for (LoadedTemplate& record : loaded) {
    const core::Uuid id = record.tpl.meta.id;
    if (templates_.contains(id)) {
      errors.push_back(TemplateError::file(
          record.path, TemplateError::invalid("template id " + id.to_string() + " is already registered")));
      continue;
    }
    insert(std::move(record.tpl), std::move(record.thumbnail));
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return {};
}

const Template* TemplateRegistry::get(const core::Uuid& id) const {
  const auto it = templates_.find(id);
  return it == templates_.end() ? nullptr : &it->second;
}

std::vector<const TemplateMeta*> TemplateRegistry::list() const {
  std::vector<const TemplateMeta*> metas;
  metas.reserve(templates_.size());
  for (const auto& [id, tpl] : templates_) metas.push_back(&tpl.meta);
  // std::string compares as bytes (char_traits<char> compares as unsigned char).
  std::stable_sort(metas.begin(), metas.end(), [](const TemplateMeta* a, const TemplateMeta* b) {
    if (a->builtin != b->builtin) return a->builtin;
    return a->name < b->name;
  });
  return metas;
}

std::string join_template_errors(const std::vector<TemplateError>& errors) {
  std::string joined;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) joined += "; ";
    joined += errors[i].message();
  }
  return joined;
}

std::expected<TemplateRegistry, std::string> load_template_registry(const UserFolders& folders) {
  auto store = open_template_store(folders);
  if (!store) return std::unexpected("Cannot open template store: " + store.error().message());
  TemplateRegistry registry = TemplateRegistry::with_builtins();
  auto loaded = store->load_all();
  if (!loaded) return std::unexpected("Cannot load user templates: " + join_template_errors(loaded.error()));
  if (auto inserted = registry.insert_user_templates(std::move(*loaded)); !inserted)
    return std::unexpected("Cannot load user templates: " + join_template_errors(inserted.error()));
  return registry;
}

}  // namespace folv::templates
