/*
 * Decides which facility commands, paths and URLs the page may use. Building the grants resolves
 * the main window's permissions against the catalogue, then files the commands under their full
 * names and the scope entries under their facility. PermissionAuthority answers from these tables:
 * a request passes when an allow entry matches and no deny entry does. Commands are also matched
 * against the origin of the call, whereas paths and URLs are checked against the facility-wide
 * scopes alone.
 */
#include "folvane/platform/frontend_grants.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "folvane/files/path_text.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;

// The permissions the main window holds, by facility.
const std::pair<const char*, const char*> kMainWindowPermissions[] = {
    {"core", "default"},   {"core:window", "allow-set-title"}, {"dialog", "default"}, {"fs", "default"},
    {"opener", "default"},
};

// The file-system entries of the main window's own grants.
constexpr const char* kMainWindowPaths[] = {"$APPCACHE/**", "$APPCONFIG/**", "$APPDATA/**"};

std::string full_command_name(std::string_view facility, std::string_view command) {
  // "core:window" with "set_title" gives "plugin:window|set_title"; a facility without the "core:"
  // prefix keeps its name.
  if (facility.starts_with("core:")) facility.remove_prefix(5);
  return fmt::format("plugin:{}|{}", facility, command);
}

ResolvedPermission resolved(const PermissionCatalogue& catalogue, std::string_view facility,
                            std::string_view identifier) {
  auto permission = resolve_permission(catalogue, facility, identifier);
  // The main window's permissions are constants of the program, all in the catalogue.
  if (!permission) std::abort();
  return std::move(*permission);
}

// The facility whose commands a resolved core permission names: "core" resolves to
// the nine core facilities, so each is resolved on its own.
std::vector<std::pair<std::string, ResolvedPermission>> by_facility(const PermissionCatalogue& catalogue,
                                                                    std::string_view facility,
                                                                    std::string_view identifier) {
  std::vector<std::pair<std::string, ResolvedPermission>> out;
  if (facility == "core" && identifier == "default") {
    for (const auto& member : catalogue.at("core").default_set->members) {
      // Cut at the last colon, so a member "core:window:default" gives the facility "core:window".
      const std::string name = member.substr(0, member.rfind(':'));
      out.emplace_back(name, resolved(catalogue, name, "default"));
    }
  } else {
    out.emplace_back(std::string(facility), resolved(catalogue, facility, identifier));
  }
  return out;
}

// "main" is the label build_app_context gives the window; the two must stay the same, or no
// command would be allowed.
Grant main_window_grant() { return Grant{.local = true, .window_patterns = {"main"}}; }

bool wildcard(const std::string& pattern, const std::string& text, int flags = 0) {
  return ::fnmatch(pattern.c_str(), text.c_str(), flags) == 0;
}

// Local and remote calls are kept apart both ways. One matching window or webview pattern is
// enough, and a grant with neither kind of pattern matches nothing.
bool grant_matches(const Grant& grant, const CallOrigin& origin) {
  if (grant.local != origin.local) return false;
  return std::ranges::any_of(grant.window_patterns, [&](const auto& p) { return wildcard(p, origin.window); }) ||
         std::ranges::any_of(grant.webview_patterns, [&](const auto& p) { return wildcard(p, origin.webview); });
}

// The command name is compared exactly, without wildcards; a name that is not in the map has no
// grant.
bool any_grant(const std::map<std::string, std::vector<Grant>>& grants, std::string_view command,
               const CallOrigin& origin) {
  const auto found = grants.find(std::string(command));
  return found != grants.end() &&
         std::ranges::any_of(found->second, [&](const Grant& g) { return grant_matches(g, origin); });
}

// The pointer refers to text inside the entry and lives no longer than it. An entry that is no
// object, lacks the key or holds something other than a string gives null, which the callers count
// as no match.
const std::string* entry_text(const Json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A path pattern with its folder variable replaced; "/**" takes in the folder and
// everything below it, other patterns match as shell wildcards over whole components.
bool path_matches(const std::string& pattern, const fs::path& path, const AppFolders& folders) {
  const std::pair<std::string_view, const fs::path*> variables[] = {
      {"$APPCACHE", &folders.cache}, {"$APPCONFIG", &folders.config}, {"$APPDATA", &folders.data}};
  std::string expanded;
  for (const auto& [name, folder] : variables) {
    // The variable must be a whole first component: "$APPDATA/x" is expanded, "$APPDATAX" is not
    // and is turned down below.
    if (pattern.starts_with(name) && (pattern.size() == name.size() || pattern[name.size()] == '/')) {
      if (folder->empty()) return false;
      std::error_code error;
      // check_path hands over a path with its links resolved, so the folder is resolved as well;
      // otherwise a data folder reached through a link would not match its own files.
      const fs::path real = fs::weakly_canonical(*folder, error);
      if (error) return false;
      expanded = real.string() + pattern.substr(name.size());
    }
  }
  if (expanded.empty()) {
    // What still begins with "$" here names no known variable, so it is not taken literally.
    if (pattern.starts_with("$")) return false;
    expanded = pattern;
  }
  const std::string text = path.string();
  if (expanded.ends_with("/**")) {
    const std::string folder = expanded.substr(0, expanded.size() - 3);
    // For the folder "/d/app", "/d/app/x" matches and "/d/application" does not. Equality is
    // tested first, so a text that then begins with the folder is longer and the index lies within
    // it.
    return text == folder || (text.starts_with(folder) && text[folder.size()] == '/');
  }
  return wildcard(expanded, text, FNM_PATHNAME);
}

bool any_path(const std::vector<Json>& entries, const fs::path& path, const AppFolders& folders) {
  return std::ranges::any_of(entries, [&](const Json& entry) {
    const std::string* pattern = entry_text(entry, "path");
    return pattern != nullptr && path_matches(*pattern, path, folders);
  });
}

// The address with its scheme lower-cased and the rest as written: schemes are
// case-insensitive, so "HTTPS://a" is matched as "https://a" is.
std::string with_lower_case_scheme(std::string_view url) {
  // Plain ASCII ranges, so the result does not depend on the locale.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto scheme_char = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  std::string out(url);
  if (out.empty() || !letter(out[0])) return out;
  std::size_t colon = 1;
  while (colon < out.size() && scheme_char(out[colon])) ++colon;
  // Without a colon right after the scheme characters, as in "a/b:c", there is no scheme and the
  // text stays as it was.
  if (colon == out.size() || out[colon] != ':') return out;
  for (std::size_t i = 0; i < colon; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

bool any_url(const std::vector<Json>& entries, std::string_view url) {
  return std::ranges::any_of(entries, [&](const Json& entry) {
    const std::string* pattern = entry_text(entry, "url");
    return pattern != nullptr && wildcard(*pattern, std::string(url));
  });
}

}  // namespace

FrontendGrants build_frontend_grants(const PermissionCatalogue& catalogue) {
  FrontendGrants grants;
  for (const auto& [facility, identifier] : kMainWindowPermissions) {
    for (auto& [name, permission] : by_facility(catalogue, facility, identifier)) {
      for (const auto& command : permission.allowed_commands) {
        auto& list = grants.allowed_commands[full_command_name(name, command)];
        // Several permissions may allow the same command; the grant would be the same one again,
        // so the first is enough.
        if (list.empty()) list.push_back(main_window_grant());
      }
      if (!permission.allowed_scope.empty() || !permission.denied_scope.empty()) {
        GrantScope& scope = grants.global_scopes[name];
        // Appended, not assigned, since more than one permission can add entries to the same
        // facility.
        scope.allow.insert(scope.allow.end(), permission.allowed_scope.begin(), permission.allowed_scope.end());
        scope.deny.insert(scope.deny.end(), permission.denied_scope.begin(), permission.denied_scope.end());
      }
    }
  }
  // Creates the scope if no permission brought one. The window's own patterns add to the allowed
  // entries, and denied entries collected above still take precedence.
  GrantScope& files = grants.global_scopes["fs"];
  for (const char* pattern : kMainWindowPaths) files.allow.push_back(Json{{"path", pattern}});
  return grants;
}

std::expected<void, std::string> PermissionAuthority::check_command(std::string_view command,
                                                                    const CallOrigin& origin) const {
  if (any_grant(grants_.allowed_commands, command, origin) && !any_grant(grants_.denied_commands, command, origin)) {
    return {};
  }
  return std::unexpected(fmt::format("Command {} not allowed", command));
}

std::expected<fs::path, std::string> PermissionAuthority::check_path(const fs::path& path,
                                                                     const AppFolders& folders) const {
  const auto refused = [&] { return std::unexpected(fmt::format("forbidden path: {}", path_text(path))); };
  // A relative path would be resolved against the process's working directory, so it is refused
  // first.
  if (!path.is_absolute()) return refused();
  std::error_code error;
  // Resolves links and ".." before matching, so "/d/app/../x" is judged as "/d/x". The weak form
  // also accepts a path whose last parts do not exist yet, such as a file about to be created.
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return refused();
  const auto scope = grants_.global_scopes.find("fs");
  if (scope == grants_.global_scopes.end()) return refused();
  if (!any_path(scope->second.allow, resolved, folders) || any_path(scope->second.deny, resolved, folders)) {
    return refused();
  }
  // The resolved path goes back to the caller, since that is the one the scope was matched
  // against, not the path as passed in.
  return resolved;
}

std::expected<void, std::string> PermissionAuthority::check_url(std::string_view url) const {
  const auto scope = grants_.global_scopes.find("opener");
  // Used for matching alone; the error text shows the address as it was given.
  const std::string matched = with_lower_case_scheme(url);
  if (scope != grants_.global_scopes.end() && any_url(scope->second.allow, matched) &&
      !any_url(scope->second.deny, matched)) {
    return {};
  }
  return std::unexpected(fmt::format("forbidden URL: {}", url));
}

}  // namespace folvane
