#include "folv/templates/store.hpp"

#include <system_error>

#include <folv/core/log.hpp>
#include <folv/core/text.hpp>

namespace folv::templates {
namespace fs = std::filesystem;
namespace {

auto store_log() { return core::logger("folv_templates::store"); }

std::string shown_store_path(const fs::path& path) { return core::text::utf8_lossy(path.native()); }

// The part of the name after its last dot; none for a name without a dot, one whose only
// dot starts it, and "..".
bool has_archive_extension(const fs::path& name) {
  const std::string& text = name.native();
  const auto dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || text == "..") return false;
  return std::string_view(text).substr(dot + 1) == "folvtpl";
}

}  // namespace

std::expected<TemplateStore, TemplateError> open_template_store(const UserFolders& folders) {
  if (!folders.roaming || !folders.local)
    return std::unexpected(TemplateError::message_only("Cannot determine user config directory"));
  return ensure_template_dir(*folders.roaming / "Brenwick" / "Folvane" / "config" / "templates");
}

std::expected<TemplateStore, TemplateError> ensure_template_dir(fs::path dir) {
  std::error_code error;
  if (const auto status = fs::status(dir, error); !error && fs::exists(status)) return TemplateStore(std::move(dir));
  store_log()->info("Creating user template dir: {}", shown_store_path(dir));
  fs::create_directories(dir, error);
  if (error) return std::unexpected(TemplateError::io(error.message()));
  return TemplateStore(std::move(dir));
}

std::expected<fs::path, TemplateError> TemplateStore::save(const Template& tpl,
                                                           const std::optional<Thumbnail>& thumbnail) const {
  fs::path path = dir_ / (tpl.meta.id.to_string() + ".folvtpl");
  store_log()->info("Saving template '{}' to {}", tpl.meta.name, shown_store_path(path));
  if (auto exported = export_template(tpl, thumbnail, path); !exported)
    return std::unexpected(std::move(exported.error()));
  return path;
}

std::expected<std::vector<LoadedTemplate>, std::vector<TemplateError>> TemplateStore::load_all() const {
  std::error_code error;
  fs::directory_iterator entries(dir_, error);
  if (error) return std::unexpected(std::vector{TemplateError::read_dir(dir_, error.message())});

  std::vector<LoadedTemplate> loaded;
  std::vector<TemplateError> errors;
  // A step of the listing that fails ends it.
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    const fs::path& path = entries->path();
    if (!has_archive_extension(path.filename())) continue;
    auto imported = import_template(path);
    if (!imported) {
      errors.push_back(TemplateError::file(path, std::move(imported.error())));
      continue;
    }
    store_log()->debug("Loaded template '{}' from {}", imported->first.meta.name, shown_store_path(path));
    loaded.push_back({std::move(imported->first), std::move(imported->second), path});
  }
  if (error) errors.push_back(TemplateError::read_dir(dir_, error.message()));
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return loaded;
}

}  // namespace folv::templates
