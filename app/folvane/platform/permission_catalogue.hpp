// The named permissions of the shell's facilities that the page can call: per facility
// its commands' allow and deny permissions, its scope permissions and permission sets,
// and its default set. Constant data of the program.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <folv/core/json.hpp>

namespace folvane {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<folv::core::Json>> allowed_scope;
  std::optional<std::vector<folv::core::Json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

// Members name permissions or sets of the same facility, or in `core` another
// facility's default set as "{facility}:default".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct FacilityManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<folv::core::Json> global_scope_schema;
};

// By facility name: "core", "core:app", … "dialog", "fs", "opener".
using PermissionCatalogue = std::map<std::string, FacilityManifest>;

PermissionCatalogue build_permission_catalogue();

// What a permission or set grants: commands in first-seen order without repeats, and
// scope entries in order.
struct ResolvedPermission {
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::vector<folv::core::Json> allowed_scope;
  std::vector<folv::core::Json> denied_scope;
};

// `identifier` within `facility` ("default" for its default set). Error: "unknown
// permission {facility}:{identifier}".
std::expected<ResolvedPermission, std::string> resolve_permission(const PermissionCatalogue& catalogue,
                                                                  std::string_view facility,
                                                                  std::string_view identifier);

}  // namespace folvane
