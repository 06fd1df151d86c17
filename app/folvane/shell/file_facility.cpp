/*
 * Answers the page's file calls. The handler first matches the command name, then has the
 * permissions check the path, and only then lets a helper touch the disk. Each helper settles the
 * reply itself: a result on success, or a rejection of the form "path: system message".
 */
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <folv/core/json.hpp>
#include <folv/core/text.hpp>

#include "facilities.hpp"
#include "folvane/commands/command_args.hpp"
#include "folvane/files/file_bytes.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/platform/frontend_grants.hpp"

namespace folvane::platform {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;

constexpr std::string_view kFileCommandPrefix = "plugin:fs|";

AppFolders app_folders(const ShellCore& core) {
  return {.cache = fs::path(g_get_user_cache_dir()) / core.context.identifier,
          .config = fs::path(g_get_user_config_dir()) / core.context.identifier,
          .data = fs::path(g_get_user_data_dir()) / core.context.identifier};
}

// The call's `path`, inside the granted folders; the call is rejected otherwise.
std::optional<fs::path> granted_path(const ShellCore& core, CommandCall& call) {
  auto path = take_arg<std::string>(CommandArgs::json(call.args), call.name, "path");
  if (!path) {
    call.reply.reject(path.error());
    return std::nullopt;
  }
  // The path that check_path hands back is the one used from here on, not the text the page sent.
  auto granted = core.context.permissions->check_path(*path, app_folders(core));
  if (!granted) {
    call.reply.reject(granted.error());
    return std::nullopt;
  }
  return *granted;
}

std::string failure(const fs::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path_text(path), error.message());
}

void read(CommandCall& call, const fs::path& path, bool text) {
  auto bytes = read_file_bytes(path);
  // The error value is wrapped in the generic category so that the rejection carries the system's
  // text for it.
  if (!bytes) return call.reply.reject(failure(path, std::error_code(bytes.error(), std::generic_category())));
  if (text) return call.reply.resolve(folv::core::text::utf8_lossy(*bytes));
  Json out = Json::array();
  // Going through unsigned char keeps each number in 0 to 255: the byte 0xFF becomes 255, where a
  // signed char would give -1.
  for (const char c : *bytes) out.push_back(static_cast<unsigned char>(c));
  call.reply.resolve(out);
}

void read_dir(CommandCall& call, const fs::path& path) {
  std::error_code error;
  Json entries = Json::array();
  // Both opening and stepping report through `error`, which ends the loop. A failure partway
  // rejects the whole call instead of returning a partial list.
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    // An entry whose type can't be read is still listed, with false for that flag. The first two
    // flags follow links, so a link to a folder has both isDirectory and isSymlink true.
    std::error_code ignored;
    entries.push_back(Json{{"name", path_text(entry.path().filename())},
                           {"isDirectory", entry.is_directory(ignored)},
                           {"isFile", entry.is_regular_file(ignored)},
                           {"isSymlink", entry.is_symlink(ignored)}});
  }
  if (error) return call.reply.reject(failure(path, error));
  call.reply.resolve(entries);
}

void mkdir(CommandCall& call, const fs::path& path) {
  bool recursive = false;
  if (const Json* options = CommandArgs::json(call.args).find("options"); options && options->is_object()) {
    recursive = options->value("recursive", false);
  }
  std::error_code error;
  if (recursive) {
    fs::create_directories(path, error);
  } else if (!fs::create_directory(path, error) && !error) {
    // create_directory returns false without an error when the folder already exists; that becomes
    // "file exists" here. With recursive set, an existing folder counts as success.
    error = std::make_error_code(std::errc::file_exists);
  }
  if (error) return call.reply.reject(failure(path, error));
  call.reply.resolve(nullptr);
}

}  // namespace

bool handle_file_call(ShellCore& core, CommandCall& call) {
  if (!call.name.starts_with(kFileCommandPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kFileCommandPrefix.size());
  if (command != "exists" && command != "mkdir" && command != "read_dir" && command != "read_file" &&
      command != "read_text_file") {
    // The reply is still unsettled here, so the next handler can take the call.
    return false;
  }
  const auto path = granted_path(core, call);
  // granted_path has already rejected the call, so it counts as handled.
  if (!path) return true;
  if (command == "exists") {
    std::error_code error;
    // A lookup that fails answers false instead of rejecting.
    call.reply.resolve(fs::exists(*path, error));
  } else if (command == "mkdir") {
    mkdir(call, *path);
  } else if (command == "read_dir") {
    read_dir(call, *path);
  } else {
    read(call, *path, command == "read_text_file");
  }
  return true;
}

}  // namespace folvane::platform
