/*
 * Builds the constant table of facilities and their permissions, and flattens one named permission
 * or set into plain lists of commands and scope entries. Facilities with one allow and one deny
 * permission per command come from a table; core, dialog, fs and opener have builders of their
 * own. Sets hold member names only, and building does not check them: a name without an entry
 * shows up when resolve_permission follows it. Identifiers use hyphens and commands underscores,
 * so a command renamed in one list must be renamed in the default lists too.
 */
#include "folvane/platform/permission_catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include <fmt/format.h>

namespace folvane {
namespace {

using folv::core::Json;
using Names = std::initializer_list<const char*>;

// A facility whose permissions follow the rule: for each command an allow and a deny
// permission of that command alone.
struct RuleFacility {
  // Key of the facility in the catalogue; the core default set refers to it as this name plus
  // ":default".
  const char* name;
  // Command names with underscores, as they are stored in the permissions.
  Names commands;
  // Permission identifiers with hyphens. Each must be "allow-" or "deny-" plus the kebab form of
  // an entry in `commands`, or resolving the default set fails.
  Names default_members;
};

// The brace lists behind the Names members live as long as this table, since it is initialized as
// an aggregate. Copying a RuleFacility copies only references to those lists, not the names.
const RuleFacility kRuleFacilities[] = {
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
      "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "toolkit_version", "version"},
     {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
      "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
      "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
      "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-activity-name",
      "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
};

// Each name here gets an allow and a deny permission in fs_manifest. A new command must also be
// added to the groups below if a group such as "read-all" should cover it.
constexpr const char* kFsCommands[] = {"copy_file",
                                       "create",
                                       "exists",
                                       "fstat",
                                       "ftruncate",
                                       "lstat",
                                       "mkdir",
                                       "open",
                                       "read",
                                       "read_dir",
                                       "read_file",
                                       "read_text_file",
                                       "read_text_file_lines",
                                       "read_text_file_lines_next",
                                       "remove",
                                       "rename",
                                       "seek",
                                       "size",
                                       "start_accessing_security_scoped_resource",
                                       "stat",
                                       "stop_accessing_security_scoped_resource",
                                       "truncate",
                                       "unwatch",
                                       "watch",
                                       "write",
                                       "write_file",
                                       "write_text_file"};

// The file-system permissions that allow several commands. An aggregate, so that the
// lists live as long as the table.
struct CommandGroup {
  // Used as it stands, without an "allow-" prefix, so a group cannot collide with the pair made
  // for a single command.
  const char* identifier;
  Names commands;
};

// The groups hold commands and no scope. The sets that fs_manifest makes for each directory join
// "read-meta", "read-all" or "write-all" with a scope permission to say where the commands apply.
const CommandGroup kFsCommandGroups[] = {
    {"create-app-specific-dirs", {"mkdir"}},
    {"read-all",
     {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-app-specific-dirs-recursive",
     {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files",
     {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
      "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all",
     {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
      "write_text_file"}},
    {"write-files",
     {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file", "write_text_file"}},
};

// Each name yields three scope permissions and six permission sets. Except for "app", the scope
// variable is the name in capitals after a dollar sign, so "temp" becomes "$TEMP".
constexpr const char* kFsDirectories[] = {
    "app",     "appcache", "appconfig", "appdata",  "applocaldata", "applog",   "audio", "cache",     "config",
    "data",    "desktop",  "document",  "download", "exe",          "font",     "home",  "localdata", "log",
    "picture", "public",   "resource",  "runtime",  "temp",         "template", "video"};

// The application folders that "app" stands for, in this order.
constexpr const char* kAppFolders[] = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};

// Makes the identifier form of a command: "read_text_file" becomes "read-text-file", and a name
// without underscores such as "new" stays as it is.
std::string kebab(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Leaves both scopes, the description, platforms and version unset; scope_permission fills in the
// allowed scope afterwards.
Permission permission(std::string identifier, std::vector<std::string> allowed, std::vector<std::string> denied = {}) {
  return Permission{.identifier = std::move(identifier),
                    .allowed_commands = std::move(allowed),
                    .denied_commands = std::move(denied)};
}

// Grants no command by itself: it only adds allowed scope entries, one per pattern in the given
// order, so it has an effect on commands only next to a permission that allows them.
Permission scope_permission(std::string identifier, std::string_view key, std::vector<std::string> patterns) {
  Permission p = permission(std::move(identifier), {});
  std::vector<Json> entries;
  // `key` names what the pattern is matched against, "path" for fs and "url" for opener. The
  // patterns are this function's own copies, so they can be moved out.
  for (auto& pattern : patterns) entries.push_back(Json{{std::string(key), std::move(pattern)}});
  p.allowed_scope = std::move(entries);
  return p;
}

// Members are stored unchecked and may name entries that are added to the manifest later.
PermissionSet permission_set(std::string identifier, std::vector<std::string> members) {
  return PermissionSet{.identifier = std::move(identifier), .description = "", .members = std::move(members)};
}

// A permission added later under the same identifier replaces the earlier one, so the order of
// calls matters if two builders' steps ever share a name.
void add(FacilityManifest& manifest, Permission p) {
  // A separate copy, because the permission that owns the identifier is moved into the map in the
  // same call.
  std::string key = p.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(p));
}

// `allowed` may hold more commands than `command` itself, which lets one allow permission cover
// the calls that belong together. For "read_dir" with {"read_dir"} the results are
// "allow-read-dir" and "deny-read-dir".
void add_rule_pair(FacilityManifest& manifest, std::string_view command, std::vector<std::string> allowed) {
  add(manifest, permission("allow-" + kebab(command), std::move(allowed)));
  // The deny side names `command` alone, whatever `allowed` holds.
  add(manifest, permission("deny-" + kebab(command), {}, {std::string(command)}));
}

// The default set refers to permissions that the loop adds afterwards; this works because the
// members are looked up only on resolution.
FacilityManifest rule_manifest(const RuleFacility& facility) {
  FacilityManifest manifest;
  manifest.default_set = permission_set("default", {facility.default_members.begin(), facility.default_members.end()});
  for (const char* command : facility.commands) add_rule_pair(manifest, command, {command});
  return manifest;
}

// Core has a default set but no permissions of its own. Its members lead to the default sets of
// the nine facilities in kRuleFacilities, so removing a row there without its member here makes
// core's default fail to resolve.
FacilityManifest core_manifest() {
  FacilityManifest manifest;
  manifest.default_set =
      permission_set("default", {"core:path:default", "core:event:default", "core:window:default",
                                 "core:webview:default", "core:app:default", "core:image:default",
                                 "core:resources:default", "core:menu:default", "core:tray:default"});
  return manifest;
}

FacilityManifest dialog_manifest() {
  FacilityManifest manifest;
  // "allow-ask" and "allow-confirm" need no place here, since they allow the same command as
  // "allow-message".
  manifest.default_set = permission_set("default", {"allow-message", "allow-save", "allow-open"});
  for (const char* command : {"message", "open", "save"}) add_rule_pair(manifest, command, {command});
  // Asking and confirming are message dialogs.
  for (const char* kind : {"ask", "confirm"}) {
    add(manifest, permission(std::string("allow-") + kind, {"message"}));
    // Denies the same command as "deny-message", so denying one kind of message dialog names the
    // command that the other kinds use as well.
    add(manifest, permission(std::string("deny-") + kind, {}, {"message"}));
  }
  return manifest;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Adds, in turn, a pair per command, the command groups, the empty permissions, and for each
// directory its scopes and sets. Commands and places stay in separate permissions, and the sets
// combine one of each.
FacilityManifest fs_manifest() {
  FacilityManifest manifest;
  // Resolves to seven allowed commands: mkdir from the first member and six reading commands from
  // the second. It brings no scope entries, so the places must come from other permissions.
  manifest.default_set =
      permission_set("default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  for (const char* command : kFsCommands) {
    const std::string_view c = command;
    if (c == "read_text_file_lines") {
      // Allowing the first command also allows the one that goes on to the next lines; without it
      // a caller could start reading but not continue.
      add_rule_pair(manifest, c, {"read_text_file_lines", "read_text_file_lines_next"});
    } else if (c == "write_file") {
      // The allow permission also carries open and write, so whoever is granted "allow-write-file"
      // holds those two commands as well.
      add_rule_pair(manifest, c, {"write_file", "open", "write"});
    } else {
      add_rule_pair(manifest, c, {command});
    }
  }
  for (const CommandGroup& group : kFsCommandGroups) {
    add(manifest, permission(group.identifier, {group.commands.begin(), group.commands.end()}));
  }
  for (const char* identifier : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    // These carry neither commands nor scope entries. They must exist because "deny-default" names
    // two of them, and an absent member would make the fs default set fail with an unknown
    // permission.
    add(manifest, permission(identifier, {}));
  }
  // A std::string rather than the table's pointer, so that the concatenations below work.
  for (const std::string d : kFsDirectories) {
    std::vector<std::string> variables;
    if (d == "app") {
      // "app" is the one name that stands for several folders, so its lists are five times as long
      // as those of the other directories.
      variables.assign(std::begin(kAppFolders), std::end(kAppFolders));
    } else {
      variables = {"$" + upper(d)};
    }
    std::vector<std::string> shallow, index, recursive;
    for (const auto& v : variables) {
      shallow.insert(shallow.end(), {v, v + "/*"});
      // Only the folder itself, without a pattern for its contents; used by the "-meta" set.
      index.push_back(v);
      recursive.insert(recursive.end(), {v, v + "/**"});
    }
    add(manifest, scope_permission("scope-" + d, "path", std::move(shallow)));
    add(manifest, scope_permission("scope-" + d + "-index", "path", std::move(index)));
    add(manifest, scope_permission("scope-" + d + "-recursive", "path", std::move(recursive)));

    // Each value holds two member names joined by a bar: first a command group, then a scope
    // permission of this directory. The group must exist in kFsCommandGroups and the scope among
    // the three added above.
    const std::pair<const char*, std::string> sets[] = {
        {"-meta", "read-meta|scope-" + d + "-index"},
        {"-meta-recursive", "read-meta|scope-" + d + "-recursive"},
        {"-read", "read-all|scope-" + d},
        {"-read-recursive", "read-all|scope-" + d + "-recursive"},
        {"-write", "write-all|scope-" + d},
        {"-write-recursive", "write-all|scope-" + d + "-recursive"},
    };
    for (const auto& [suffix, members] : sets) {
      // The bar is present in each value above and occurs in no identifier. "read-all|scope-temp"
      // splits into "read-all" and "scope-temp", the members of "allow-temp-read".
      const auto bar = members.find('|');
      std::string id = "allow-" + d + suffix;
      manifest.permission_sets.insert_or_assign(id,
                                                permission_set(id, {members.substr(0, bar), members.substr(bar + 1)}));
    }
  }
  // A set and not a permission, so the fs default set reaches it through one more level of
  // recursion in resolve_permission.
  manifest.permission_sets.insert_or_assign(
      "deny-default", permission_set("deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}));
  return manifest;
}

// "allow-open-path" exists but is left out of the default set, so opening paths must be granted by
// name.
FacilityManifest opener_manifest() {
  FacilityManifest manifest;
  manifest.default_set =
      permission_set("default", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  for (const char* command : {"open_path", "open_url", "reveal_item_in_dir"})
    add_rule_pair(manifest, command, {command});
  // Only scope: the command open_url comes from "allow-open-url", and the default set needs both
  // to say which URLs may be opened.
  add(manifest, scope_permission("allow-default-urls", "url", {"mailto:*", "tel:*", "http://*", "https://*"}));
  return manifest;
}

// Keeps the order in which names first appear and also drops repeats within `names`, as each name
// is looked up in the list that is growing. The linear search suits these short lists.
void append_unique(std::vector<std::string>& into, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (std::ranges::find(into, name) == into.end()) into.push_back(name);
  }
}

// Commands are merged without repeats, but scope entries are simply appended, so two members with
// the same entry leave it in the result twice.
void merge(ResolvedPermission& into, const ResolvedPermission& from) {
  append_unique(into.allowed_commands, from.allowed_commands);
  append_unique(into.denied_commands, from.denied_commands);
  into.allowed_scope.insert(into.allowed_scope.end(), from.allowed_scope.begin(), from.allowed_scope.end());
  into.denied_scope.insert(into.denied_scope.end(), from.denied_scope.begin(), from.denied_scope.end());
}

// Marks a member of a set that leads to another facility's default set.
constexpr std::string_view kDefaultSuffix = ":default";

}  // namespace

// Returns a new catalogue on each call, so a caller that resolves often should keep one.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  catalogue.emplace("core", core_manifest());
  // Facility names must be unique: emplace keeps the first manifest under a key and ignores a
  // later one.
  for (const RuleFacility& facility : kRuleFacilities) catalogue.emplace(facility.name, rule_manifest(facility));
  catalogue.emplace("dialog", dialog_manifest());
  catalogue.emplace("fs", fs_manifest());
  catalogue.emplace("opener", opener_manifest());
  return catalogue;
}

// Looks for the default set first, then a set, then a single permission, so a set hides a
// permission of the same name. Sets are resolved member by member through recursion, which ends
// only as long as no set reaches itself; the tables above keep to that. For "allow-temp-read" the
// result is the fourteen commands of "read-all" and the two entries of "scope-temp".
std::expected<ResolvedPermission, std::string> resolve_permission(const PermissionCatalogue& catalogue,
                                                                  std::string_view facility,
                                                                  std::string_view identifier) {
  // Inside a recursive call these are the member's own facility and name, so the error points at
  // the missing member and not at the set that was asked for.
  const auto unknown = [&] { return std::unexpected(fmt::format("unknown permission {}:{}", facility, identifier)); };
  const auto manifest = catalogue.find(std::string(facility));
  if (manifest == catalogue.end()) return unknown();
  const PermissionSet* set = nullptr;
  // Without a default set, "default" is looked up like any other name. The pointer refers into the
  // catalogue, which must not change during the call.
  if (identifier == "default" && manifest->second.default_set) {
    set = &*manifest->second.default_set;
  } else if (const auto found = manifest->second.permission_sets.find(std::string(identifier));
             found != manifest->second.permission_sets.end()) {
    set = &found->second;
  }
  ResolvedPermission resolved;
  if (set == nullptr) {
    const auto found = manifest->second.permissions.find(std::string(identifier));
    if (found == manifest->second.permissions.end()) return unknown();
    const Permission& p = found->second;
    resolved.allowed_commands = p.allowed_commands;
    resolved.denied_commands = p.denied_commands;
    // An unset scope becomes an empty list, so the result does not tell the two apart.
    if (p.allowed_scope) resolved.allowed_scope = *p.allowed_scope;
    if (p.denied_scope) resolved.denied_scope = *p.denied_scope;
    return resolved;
  }
  for (const std::string& member : set->members) {
    // The length test keeps a bare ":default" from being read as a facility with an empty name.
    const bool other_default = member.ends_with(kDefaultSuffix) && member.size() > kDefaultSuffix.size();
    // "core:path:default" has 17 characters and the suffix 8, so the first 9, "core:path", name
    // the facility. Other members stay within the current one.
    auto part =
        other_default
            ? resolve_permission(catalogue, std::string_view(member).substr(0, member.size() - kDefaultSuffix.size()),
                                 "default")
            : resolve_permission(catalogue, facility, member);
    // One member that cannot be resolved fails the whole set; what was merged so far is dropped,
    // so the caller never gets a partial grant.
    if (!part) return part;
    merge(resolved, *part);
  }
  return resolved;
}

}  // namespace folvane
