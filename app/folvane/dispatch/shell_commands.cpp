/*
 * Joins the shell to the dispatcher. At start-up the state is built and registered; each later
 * call looks it up again from the App, bundles it with an event sender and an exit function into a
 * CommandContext, and hands over the call's arguments and reply. At exit the running exports are
 * cancelled through the same state.
 */
#include "folvane/dispatch/shell_commands.hpp"

#include <chrono>
#include <memory>

#include "folvane/commands/app_state.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/dispatch/dispatcher.hpp"
#include "folvane/dispatch/make_app_state.hpp"
#include "folvane/export/export_registry.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace {

class AppEvents final : public EventEmitter {
 public:
  explicit AppEvents(App app) : app_(std::move(app)) {}

  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
    auto sent = app_.emit(event, std::move(payload_json));
    if (!sent) return std::unexpected(sent.error().message());
    return {};
  }

 private:
  // Held by value, so an asynchronous command can still emit after handle() has returned.
  App app_;
};

}  // namespace

std::expected<void, std::string> manage_app_state(ManagedStates& states) {
  auto state = make_app_state();
  if (!state) return std::unexpected(std::move(state.error()));
  states.manage<AppState>(std::move(*state));
  return {};
}

void cancel_running_exports(App& app) {
  auto state = app.state<AppState>();
  if (!state) return;
  state->exports()->cancel_all();
  // cancel_all comes first, or the wait would last as long as the exports do; after ten seconds
  // the exit goes on with a warning.
  if (!state->exports()->wait_until_empty(std::chrono::seconds(10)))
    logger("folvane_lib::commands")->warn("exports still running at exit");
}

bool ShellCommands::handle(App& app, CommandCall& call) {
  // Checked before anything is moved out of the call, so false hands it back intact.
  if (!is_command(call.name)) return false;
  CommandContext context{app.state<AppState>(), std::make_shared<AppEvents>(app), &runtime_,
                         app.state<PrinterProfilesState>(), [app](int code) { app.exit(code); }};
  if (!context.state) {
    call.reply.reject("The application state is not available");
    return true;
  }
  // Takes over the reply, so the rejection above has to come before this move.
  auto reply = [answer = std::move(call.reply)](CommandResult result) mutable {
    if (result) {
      answer.resolve_text(std::move(*result));
    } else {
      answer.reject(std::move(result.error()));
    }
  };
  return dispatch_command(context, call.name, CommandArgs::json(std::move(call.args)), std::move(reply));
}

}  // namespace folvane
