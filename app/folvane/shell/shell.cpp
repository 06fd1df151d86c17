/*
 * Runs the application from start to exit code and routes the page's calls. run_shell builds the
 * core and window, runs the setup hook, then the main loop; request_exit records the code and
 * quits that loop. Each bridge message is parsed, given a reply, checked for a grant if it names a
 * facility, and offered to the handlers in turn.
 */
#include <fmt/format.h>

#include <folv/core/json.hpp>

#include "bridge_message.hpp"
#include "dialog_facility.hpp"
#include "facilities.hpp"
#include "folvane/logging/logging.hpp"
#include "main_queue.hpp"
#include "shell_core.hpp"

namespace folvane {
namespace platform {

void ShellCore::evaluate(const std::string& script) const {
  if (view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void ShellCore::receive(std::string_view message) {
  auto parsed = parse_bridge_message(message);
  if (!parsed) {
    logger("folvane_lib::shell")->warn("ignored a malformed bridge message");
    return;
  }
  // Made before the arguments are looked at, so that a call with bad arguments still gets an
  // answer under its id.
  Reply reply(shared_from_this(), parsed->id, parsed->name);
  if (!parsed->args) {
    reply.reject(std::move(parsed->args.error()));
    return;
  }
  // Copied because the next line moves the parsed name into the call, while the grant check and
  // the "not found" text still need it.
  const std::string name = parsed->name;
  CommandCall call{std::move(parsed->name), std::move(*parsed->args), std::move(reply)};
  App handle = app();
  // Facility calls need a grant; the program's own commands are not under control.
  if (name.starts_with(kFacilityPrefix)) {
    if (auto allowed = context.permissions->check_command(name, origin()); !allowed) {
      call.reply.reject(std::move(allowed.error()));
      return;
    }
  }
  // The first handler to return true ends the chain; the program's own commands come last.
  const bool handled = handle_dialog_call(handle, call) || handle_file_call(*this, call) ||
                       handle_opener_call(*this, call) || handle_window_call(*this, call) ||
                       handle_app_call(*this, call) || (hooks.commands && hooks.commands->handle(handle, call));
  if (!handled) call.reply.reject(fmt::format("Command {} not found", name));
}

CallOrigin ShellCore::origin() const {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  // With no view, or no address loaded yet, the call counts as not local.
  return CallOrigin{
      .window = context.window.label, .webview = context.window.label, .local = uri != nullptr && is_app_uri(uri)};
}

void ShellCore::request_exit(std::optional<int> code) {
  // The first request wins. The code is set before the handler is told, so a second request made
  // from inside that handler returns here and can't loop.
  if (exit_code) return;
  exit_code = code.value_or(0);
  App handle = app();
  if (hooks.on_run_event) hooks.on_run_event(handle, RunEvent::ExitRequested);
  if (loop) g_main_loop_quit(loop);
}

}  // namespace platform

std::expected<int, ShellError> run_shell(AppContext context, ManagedStates states, ShellHooks hooks) {
  // Unlike gtk_init, this form returns when there is no display, so the caller gets an error
  // instead of the process ending.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError("cannot open the display"));
  auto core = std::make_shared<platform::ShellCore>(std::move(context), std::move(states), std::move(hooks));
  core->main_thread = std::this_thread::get_id();
  platform::build_main_window(*core);

  App app = core->app();
  if (core->hooks.setup) {
    if (auto ready = core->hooks.setup(app); !ready) {
      return std::unexpected(
          ShellError(fmt::format("error while running the setup hook: {}", ready.error().message())));
    }
  }
  core->loop = g_main_loop_new(nullptr, FALSE);
  if (core->hooks.on_run_event) {
    // Posted instead of called directly, so Ready arrives once the loop is running and after the
    // setup hook. The captured pointer keeps the core alive until then.
    platform::main_queue().post([core] {
      App handle = core->app();
      core->hooks.on_run_event(handle, RunEvent::Ready);
    });
  }
  g_main_loop_run(core->loop);
  // Set before the Exit handler runs, so that the handler already finds the loop marked as ended.
  core->loop_ended = true;
  if (core->hooks.on_run_event) core->hooks.on_run_event(app, RunEvent::Exit);
  return core->exit_code.value_or(0);
}

}  // namespace folvane
