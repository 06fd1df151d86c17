/*
 * Pins down what the permission data grants the page, stage by stage: the catalogue of facilities,
 * the resolving of one identifier into commands and scopes, the grants built for the main window,
 * and the authority that answers for commands, paths and URLs. The tests share one catalogue, and
 * the grants and authorities are built afresh from it where needed. Many expectations are exact
 * counts or ordered lists, so a change to the permission data or to what the window is granted
 * shows up here and has to be matched by hand.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "folvane/platform/frontend_grants.hpp"
#include "folvane/platform/permission_catalogue.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using Names = std::vector<std::string>;

// Built once, on first use, and handed out as a const reference, so no test can alter what the
// next one sees.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = build_permission_catalogue();
  return built;
}

// An identifier that doesn't resolve is reported by name and yields an empty permission, so the
// calling test runs on and its later comparisons fail too.
ResolvedPermission resolved(std::string_view facility, std::string_view identifier) {
  auto permission = resolve_permission(catalogue(), facility, identifier);
  EXPECT_TRUE(permission) << identifier;
  return permission.value_or(ResolvedPermission{});
}

// Wraps each pattern as an object with a single "path" key, the shape of a path scope entry. Order
// is kept, and the comparisons depend on it.
std::vector<Json> paths(std::initializer_list<const char*> patterns) {
  std::vector<Json> out;
  for (const char* p : patterns) out.push_back(Json{{"path", p}});
  return out;
}

TEST(PermissionCatalogue, HoldsEveryFacilityWithItsSets) {
  std::size_t permissions = 0, sets = 0, defaults = 0;
  Names facilities;
  for (const auto& [name, manifest] : catalogue()) {
    facilities.push_back(name);
    permissions += manifest.permissions.size();
    sets += manifest.permission_sets.size();
    // Adds 0 or 1 per facility, so a total of 13 over 13 facilities means that none lacks a
    // default set.
    defaults += manifest.default_set.has_value();
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.platforms || p.denied_scope) << id;
    }
  }
  // Compares names in the order the catalogue iterates, so this checks the order as well as the
  // members.
  EXPECT_EQ(facilities,
            (Names{"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                   "core:tray", "core:webview", "core:window", "dialog", "fs", "opener"}));
  EXPECT_EQ(permissions, 483u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(defaults, 13u);
  EXPECT_EQ(catalogue().at("core:window").permissions.size(), 156u);
  EXPECT_EQ(catalogue().at("fs").permissions.size(), 140u);
}

TEST(PermissionCatalogue, ResolvesSetsToTheirMembersCommandsAndScopes) {
  const auto core = resolved("core", "default");
  // Number of commands that a facility's default set allows once its members are resolved.
  const auto count = [&](std::string_view facility) { return resolved(facility, "default").allowed_commands.size(); };
  EXPECT_EQ(count("core:window"), 28u);
  EXPECT_EQ(count("core:webview"), 4u);
  EXPECT_EQ(count("core:app"), 8u);
  EXPECT_EQ(count("core:menu"), 22u);
  // The core set is the union of the nine; names that several facilities share count once.
  EXPECT_TRUE(std::ranges::find(core.allowed_commands, "internal_toggle_maximize") != core.allowed_commands.end());
  EXPECT_TRUE(std::ranges::find(core.allowed_commands, "set_size") == core.allowed_commands.end());

  const auto temp = resolved("fs", "allow-temp-read-recursive");
  EXPECT_EQ(temp.allowed_commands.size(), 14u);
  EXPECT_EQ(temp.allowed_scope, paths({"$TEMP", "$TEMP/**"}));

  // These lists are compared element by element: the same commands or folders in another order
  // would fail.
  const auto app_meta = resolved("fs", "allow-app-meta");
  EXPECT_EQ(app_meta.allowed_commands, (Names{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  EXPECT_EQ(app_meta.allowed_scope, paths({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));

  const auto fs_default = resolved("fs", "default");
  EXPECT_EQ(fs_default.allowed_commands, (Names{"mkdir", "read_dir", "read_file", "read_text_file",
                                                "read_text_file_lines", "read_text_file_lines_next", "exists"}));
  // The default set brings commands but no folders, so the fs folders found in the frontend grants
  // are not drawn from its allowed scope.
  EXPECT_TRUE(fs_default.allowed_scope.empty());

  const auto deny_default = resolved("fs", "deny-default");
  EXPECT_TRUE(deny_default.denied_commands.empty() && deny_default.allowed_commands.empty());

  // A permission's name need not be its command's name: asking and messaging both resolve to
  // "message".
  EXPECT_EQ(resolved("dialog", "allow-ask").allowed_commands, Names{"message"});
  EXPECT_EQ(resolved("dialog", "allow-message").allowed_commands, Names{"message"});
  EXPECT_EQ(resolved("fs", "allow-write-file").allowed_commands, (Names{"write_file", "open", "write"}));
  // Allow and deny are not mirror images: allowing covers three commands, while denying names just
  // one.
  EXPECT_EQ(resolved("fs", "deny-write-file").denied_commands, Names{"write_file"});

  EXPECT_EQ(resolve_permission(catalogue(), "fs", "allow-everything").error(),
            "unknown permission fs:allow-everything");
}

TEST(FrontendGrants, AllowTheMainWindowsCommandsAndScopes) {
  const FrontendGrants grants = build_frontend_grants(catalogue());
  EXPECT_EQ(grants.allowed_commands.size(), 105u);
  std::map<std::string, std::size_t> by_facility;
  for (const auto& [name, list] : grants.allowed_commands) {
    // Fatal on purpose: the lines below read list[0], which an empty list would not have.
    ASSERT_EQ(list.size(), 1u) << name;
    EXPECT_EQ(list[0].window_patterns, Names{"main"});
    EXPECT_TRUE(list[0].local && list[0].webview_patterns.empty() && !list[0].scope_key);
    // Keys look like "plugin:window|title". The prefix "plugin:" is 7 characters and '|' is at
    // index 13, so substr(7, 6) gives "window".
    ++by_facility[name.substr(7, name.find('|') - 7)];
  }
  // The counts add up to the 105 above. Window has 29, one more than the 28 of its default set,
  // while app, menu and webview equal theirs.
  EXPECT_EQ(by_facility, (std::map<std::string, std::size_t>{{"app", 8},
                                                             {"dialog", 3},
                                                             {"event", 4},
                                                             {"fs", 7},
                                                             {"image", 5},
                                                             {"menu", 22},
                                                             {"opener", 2},
                                                             {"path", 8},
                                                             {"resources", 1},
                                                             {"tray", 12},
                                                             {"webview", 4},
                                                             {"window", 29}}));
  EXPECT_TRUE(grants.denied_commands.empty() && grants.command_scopes.empty());
  EXPECT_FALSE(grants.app_commands_under_control);
  ASSERT_EQ(grants.global_scopes.size(), 2u);
  EXPECT_EQ(grants.global_scopes.at("fs").allow, paths({"$APPCACHE/**", "$APPCONFIG/**", "$APPDATA/**"}));
  EXPECT_EQ(grants.global_scopes.at("opener").allow,
            (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                               Json{{"url", "https://*"}}}));
  EXPECT_TRUE(grants.global_scopes.at("fs").deny.empty());
}

TEST(PermissionAuthority, ChecksCommandsByNameWindowAndOrigin) {
  const PermissionAuthority authority(catalogue(), build_frontend_grants(catalogue()));
  // The origin that the grants are made for; the last two rows below keep an allowed command and
  // change only the origin.
  const CallOrigin main{"main", "main", true};
  const struct {
    const char* command;
    CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"plugin:window|set_title", main, true},
      {"plugin:window|title", main, true},
      {"plugin:fs|read_text_file", main, true},
      {"plugin:window|set_size", main, false},
      {"plugin:window|close", main, false},
      {"plugin:window|hide", main, false},
      {"plugin:fs|write_file", main, false},
      {"plugin:fs|stat", main, false},
      {"plugin:opener|open_path", main, false},
      {"plugin:window|title", {"other", "other", true}, false},
      {"plugin:window|title", {"main", "main", false}, false},
  };
  for (const auto& c : cases) {
    const auto checked = authority.check_command(c.command, c.origin);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.command << " from " << c.origin.window;
    if (!checked) {
      EXPECT_EQ(checked.error(), std::string("Command ") + c.command + " not allowed");
    }
  }
}

TEST(PermissionAuthority, ConfinesPathsToTheAppFoldersAndUrlsToTheGrantedKinds) {
  testing::TempDir dir;
  const AppFolders folders{dir.path() / "cache", dir.path() / "config", dir.path() / "data"};
  fs::create_directories(folders.data / "sub");
  fs::create_directories(dir.path() / "Documents");
  // A link inside an allowed folder that leads out of it, so a check on the path's text alone
  // would let "escape/a.txt" through.
  fs::create_symlink(dir.path() / "Documents", folders.data / "escape");
  const PermissionAuthority authority(catalogue(), build_frontend_grants(catalogue()));
  // Allowed paths need not exist: "new/deeper" is never created. The folder itself passes as well
  // as what is below it. "data/../x" steps out of the folder, and "database" merely begins with
  // the same letters as "data", so a plain string prefix test would wrongly accept it.
  const struct {
    fs::path path;
    bool allowed;
  } path_cases[] = {
      {folders.data / "sub" / "a.json", true},
      {folders.config / "new" / "deeper", true},
      {folders.cache, true},
      {folders.data / ".." / "x", false},
      {dir.path() / "Documents" / "a.txt", false},
      {folders.data / "escape" / "a.txt", false},
      {dir.path() / "database", false},
      {"relative/a.txt", false},
  };
  for (const auto& c : path_cases) {
    const auto checked = authority.check_path(c.path, folders);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.path;
    if (!checked) {
      // The message quotes the path as it was passed in, with any ".." or link left unresolved.
      EXPECT_EQ(checked.error(), "forbidden path: " + c.path.string());
    }
  }
  // The scheme matches in either case, as "HTTPS:" and "MailTo:" show, though the granted patterns
  // are lower case.
  for (const char* url :
       {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:+123", "HTTPS://example.com", "MailTo:a@b"}) {
    EXPECT_TRUE(authority.check_url(url)) << url;
  }
  for (const char* url : {"ftp://example.com/", "file:///etc/passwd", "javascript:alert(1)", "FILE:///x",
                          "JavaScript:alert(1)", "/HTTPS://x"}) {
    EXPECT_EQ(authority.check_url(url).error(), std::string("forbidden URL: ") + url);
  }
}

}  // namespace
}  // namespace folvane
