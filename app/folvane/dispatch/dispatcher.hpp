// The one entry of the front end's commands: matches the name against the command
// table, takes the arguments by key and runs the command at once or as a task, then
// answers once with the command's JSON reply or its error text.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "folvane/commands/app_state.hpp"
#include "folvane/commands/command_args.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// What a command may use beyond its arguments.
struct CommandContext {
  std::shared_ptr<AppState> state;
  // Where exports send their events.
  std::shared_ptr<EventEmitter> events;
  // Runs the asynchronous commands and their blocking work; outlives every task.
  Runtime* runtime = nullptr;
  // The printer-profile store; null when it was not registered.
  std::shared_ptr<PrinterProfilesState> printer_profiles;
  // Asks the shell to end the application with an exit code; returns at once.
  std::function<void(int)> exit = [](int) {};
};

// Whether the name is one of the table's, exactly.
bool is_command(std::string_view name);

// Runs the command called `name`: a synchronous one before returning, an asynchronous
// one as a task of the runtime that replies when it ends. False, and `reply` is never
// called, when no command has that name.
bool dispatch_command(const CommandContext& context, std::string_view name, CommandArgs args, ReplyFn reply);

}  // namespace folvane
