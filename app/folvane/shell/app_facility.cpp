/*
 * Answers the page's queries about the application's name, version, identifier and GTK version,
 * resolving the reply at once; any other name gives false and leaves the reply untouched.
 */
#include <fmt/format.h>

#include "facilities.hpp"

namespace folvane::platform {

bool handle_app_call(ShellCore& core, CommandCall& call) {
  const std::string_view name = call.name;
  if (name == "plugin:app|name") {
    call.reply.resolve(core.context.product_name);
  } else if (name == "plugin:app|version") {
    call.reply.resolve(core.context.package.version);
  } else if (name == "plugin:app|identifier") {
    call.reply.resolve(core.context.identifier);
  } else if (name == "plugin:app|toolkit_version") {
    // These calls report the GTK library loaded at run time, which can differ from the headers'
    // version macros.
    call.reply.resolve(
        fmt::format("{}.{}.{}", gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()));
  } else {
    return false;
  }
  return true;
}

}  // namespace folvane::platform
