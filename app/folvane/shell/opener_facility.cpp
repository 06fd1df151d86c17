/*
 * Answers the two opener commands by passing a URI to the app's open_default, and turns its
 * outcome into a null result or a rejection. Links go through the permission check first; a path
 * to reveal is reduced to its folder and written as a file URI.
 */
#include <fmt/format.h>

#include <filesystem>

#include "facilities.hpp"
#include "folvane/commands/command_args.hpp"
#include "folvane/platform/frontend_grants.hpp"

namespace folvane::platform {
namespace {

void answer(CommandCall& call, const std::expected<void, ShellError>& opened) {
  if (opened) return call.reply.resolve(nullptr);
  call.reply.reject(opened.error().message());
}

}  // namespace

bool handle_opener_call(ShellCore& core, CommandCall& call) {
  const CommandArgs args = CommandArgs::json(call.args);
  if (call.name == "plugin:opener|open_url") {
    auto url = take_arg<std::string>(args, call.name, "url");
    if (!url) return call.reply.reject(url.error()), true;
    if (auto granted = core.context.permissions->check_url(*url); !granted) {
      // The comma operator rejects first and then returns true, since the call has been dealt
      // with.
      return call.reply.reject(granted.error()), true;
    }
    answer(call, core.app().open_default(*url));
  } else if (call.name == "plugin:opener|reveal_item_in_dir") {
    auto path = take_arg<std::string>(args, call.name, "path");
    if (!path) return call.reply.reject(path.error()), true;
    // For /home/a/report.pdf this is /home/a. A bare report.pdf has an empty parent, which
    // g_filename_to_uri turns down with null.
    const std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (uri == nullptr) return call.reply.reject(fmt::format("{} is not an absolute path", *path)), true;
    answer(call, core.app().open_default(uri));
    g_free(uri);
  } else {
    return false;
  }
  return true;
}

}  // namespace folvane::platform
