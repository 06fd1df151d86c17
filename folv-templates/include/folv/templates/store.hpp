// The user's template store: one archive "{id}.folvtpl" per template in the folder
// "Brenwick/Folvane/config/templates" of the roaming application-data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "folv/templates/archive.hpp"
#include "folv/templates/error.hpp"
#include "folv/templates/template.hpp"

namespace folv::templates {

// A user template as read from the store.
struct LoadedTemplate {
  Template tpl;
  std::optional<Thumbnail> thumbnail;
  std::filesystem::path path;  // the archive it came from
};

// The per-user folders the store is found from; either may be unknown.
struct UserFolders {
  std::optional<std::filesystem::path> roaming;  // roaming application data
  std::optional<std::filesystem::path> local;    // local application data
};

class TemplateStore {
 public:
  const std::filesystem::path& dir() const { return dir_; }

  // Writes the template as "{id}.folvtpl", replacing a file of that name; gives its path.
  std::expected<std::filesystem::path, TemplateError> save(const Template& tpl,
                                                           const std::optional<Thumbnail>& thumbnail) const;

  // Every archive of the folder in listing order, or every error met, in the same order.
  // Only names whose extension is exactly "folvtpl" count, whatever kind of entry they
  // name; one bad archive fails the whole load.
  std::expected<std::vector<LoadedTemplate>, std::vector<TemplateError>> load_all() const;

 private:
  friend std::expected<TemplateStore, TemplateError> ensure_template_dir(std::filesystem::path dir);
  explicit TemplateStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

// The store under the user's roaming folder, its folder created when missing. Without
// both folders: "Cannot determine user config directory".
std::expected<TemplateStore, TemplateError> open_template_store(const UserFolders& folders);

// The store in `dir`: used as it is when the path exists (whatever it names), else
// created with its missing parents (failure: Io).
std::expected<TemplateStore, TemplateError> ensure_template_dir(std::filesystem::path dir);

}  // namespace folv::templates
