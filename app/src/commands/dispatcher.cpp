#include "folvane/commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "folv/core/geometry.hpp"
#include "folv/core/job.hpp"
#include "folvane/startup/config_dir.hpp"
#include "folvane/export/export_command.hpp"
#include "folvane/commands/inline_commands.hpp"
#include "folvane/inputs/job_input_commands.hpp"
#include "folvane/commands/job_patch.hpp"
#include "folvane/commands/plan_commands.hpp"
#include "folvane/startup/app_cache_dir.hpp"
#include "folvane/updates/update_commands.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// An argument of type T under `key`.
template <class T>
struct Arg {
  std::string_view key;
};

// One call being run: its arguments, taken in order before the body runs.
class Invocation {
 public:
  Invocation(const CommandContext& context, const CommandArgs& args, std::string_view name)
      : context_(context), args_(args), name_(name) {}

  const CommandContext& context() const { return context_; }
  AppState& state() const { return *context_.state; }
  Runtime& runtime() const { return *context_.runtime; }
  std::string_view name() const { return name_; }

  // Takes the arguments in the order given and calls `body` with them; the first
  // argument that cannot be taken is the reply, and the body does not run.
  template <class F, class... T>
  CommandResult with(F&& body, Arg<T>... keys) const {
    std::optional<std::string> error;
    auto take = [&]<class U>(Arg<U> arg) -> std::optional<U> {
      if (error) return std::nullopt;
      auto value = take_arg<U>(args_, name_, arg.key);
      if (!value) {
        error = std::move(value.error());
        return std::nullopt;
      }
      return std::move(*value);
    };
    // A braced list is evaluated left to right.
    std::tuple<std::optional<T>...> values{take(keys)...};
    if (error) return std::unexpected(std::move(*error));
    return std::apply([&](auto&... value) { return body(std::move(*value)...); }, values);
  }

 private:
  const CommandContext& context_;
  const CommandArgs& args_;
  std::string_view name_;
};

// Runs `body` on the blocking pool and waits for it: the update commands wait on the
// network and on files.
template <class F>
CommandResult on_blocking_pool(const Invocation& call, F body) {
  auto outcome = call.runtime().spawn_blocking(std::move(body)).join();
  if (!outcome) return std::unexpected(fmt::format("{} blocking task failed: {}", call.name(), outcome.error().message()));
  return std::move(*outcome);
}

enum class Mode { Sync, Async };

struct Command {
  std::string_view name;
  Mode mode;
  CommandResult (*run)(const Invocation&);
};

// The reply of a command whose subsystem this build does not have.
CommandResult unavailable(const Invocation& call) {
  return std::unexpected(fmt::format("Command {} is not available in this version of Folvane", call.name()));
}

constexpr auto kCommands = std::to_array<Command>({
    {"ping", Mode::Sync, [](const Invocation&) { return ping(); }},
    {"job_new", Mode::Sync, [](const Invocation& c) { return job_new(c.state()); }},
    {"job_get", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id) { return job_get(c.state(), id); }, Arg<core::Ulid>{"id"});
     }},
    {"job_set", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id, core::JobPatch patch) { return job_set(c.state(), id, patch); },
                     Arg<core::Ulid>{"id"}, Arg<core::JobPatch>{"patch"});
     }},
    {"job_open", Mode::Async, unavailable},
    {"job_save", Mode::Async, unavailable},
    {"job_export", Mode::Async,
     [](const Invocation& c) {
       return c.with(
           [&](core::Ulid id, ExportOpts opts, core::Ulid export_id) {
             return job_export(c.state(), c.context().events, c.runtime(), id, opts, export_id);
           },
           Arg<core::Ulid>{"id"}, Arg<ExportOpts>{"opts"}, Arg<core::Ulid>{"exportId"});
     }},
    {"job_cancel", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid export_id) { return job_cancel(c.state(), export_id); },
                     Arg<core::Ulid>{"exportId"});
     }},
    {"input_add", Mode::Async,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id, std::string path) { return input_add(c.state(), c.runtime(), id, path); },
                     Arg<core::Ulid>{"id"}, Arg<std::string>{"path"});
     }},
    {"input_add_batch", Mode::Async,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id,
                         std::vector<std::string> paths) { return input_add_batch(c.state(), c.runtime(), id, paths); },
                     Arg<core::Ulid>{"id"}, Arg<std::vector<std::string>>{"paths"});
     }},
    {"input_remove", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id, core::Ulid input) { return input_remove(c.state(), id, input); },
                     Arg<core::Ulid>{"id"}, Arg<core::Ulid>{"inputId"});
     }},
    {"input_thumbnail", Mode::Async, unavailable},
    {"input_page_size", Mode::Async,
     [](const Invocation& c) {
       return c.with([&](core::Ulid input, std::uint32_t page) { return input_page_size(c.state(), c.runtime(), input, page); },
                     Arg<core::Ulid>{"inputId"}, Arg<std::uint32_t>{"page"});
     }},
    {"input_page_boxes", Mode::Async,
     [](const Invocation& c) {
       return c.with([&](core::Ulid input, std::uint32_t page) { return input_page_boxes(c.state(), c.runtime(), input, page); },
                     Arg<core::Ulid>{"inputId"}, Arg<std::uint32_t>{"page"});
     }},
    {"input_spot_colors", Mode::Async, unavailable},
    {"plan_compute", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id) { return plan_compute(c.state(), id); }, Arg<core::Ulid>{"id"});
     }},
    {"plan_back_to_front_rect", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](core::Ulid id, std::uint32_t sheet,
                         core::Rect rect) { return plan_back_to_front_rect(c.state(), id, sheet, rect); },
                     Arg<core::Ulid>{"id"}, Arg<std::uint32_t>{"sheet"}, Arg<core::Rect>{"rect"});
     }},
    {"template_list", Mode::Sync, unavailable},
    {"template_save", Mode::Sync, unavailable},
    {"template_apply", Mode::Sync, unavailable},
    {"vdp_attach_source", Mode::Sync, unavailable},
    {"vdp_preview_row", Mode::Async, unavailable},
    {"preview_render", Mode::Async, unavailable},
    {"renderer_status", Mode::Sync, [](const Invocation&) { return renderer_status(); }},
    {"pdfium_diagnostics", Mode::Sync, [](const Invocation&) { return pdfium_diagnostics(); }},
    {"worker_limits", Mode::Sync, [](const Invocation& c) { return worker_limits(c.state().worker_limits()); }},
    {"set_max_workers", Mode::Sync,
     [](const Invocation& c) {
       return c.with([&](std::uint32_t n) { return set_max_workers(c.state().worker_limits(), n); },
                     Arg<std::uint32_t>{"n"});
     }},
    {"telemetry_get", Mode::Sync, [](const Invocation&) { return telemetry_get(config_dir()); }},
    {"telemetry_set", Mode::Sync,
     [](const Invocation& c) {
       return c.with([](bool enabled) { return telemetry_set(config_dir(), enabled); }, Arg<bool>{"enabled"});
     }},
    {"printer_profile_list", Mode::Async, unavailable},
    {"printer_profile_save", Mode::Async, unavailable},
    {"printer_profile_delete", Mode::Async, unavailable},
    {"printer_profile_set_default", Mode::Async, unavailable},
    {"duplex_calibration_export", Mode::Async, unavailable},
    {"update_supported", Mode::Sync, [](const Invocation&) { return update_supported(); }},
    {"update_check", Mode::Async,
     [](const Invocation& c) {
       return on_blocking_pool(c, [&] { return updates::update_check(c.state(), updates::built_in_update_settings()); });
     }},
    {"update_install", Mode::Async,
     [](const Invocation& c) {
       const updates::InstallHost host{.cache_dir = app_cache_dir, .events = c.context().events, .exit = c.context().exit};
       return on_blocking_pool(
           c, [&] { return updates::update_install(c.state(), updates::built_in_update_settings(), host); });
     }},
});

const Command* find_command(std::string_view name) {
  const auto it = std::ranges::find(kCommands, name, &Command::name);
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool dispatch_command(const CommandContext& context, std::string_view name, CommandArgs args, ReplyFn reply) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  if (command->mode == Mode::Sync) {
    reply(command->run(Invocation(context, args, command->name)));
    return true;
  }
  (void)context.runtime->spawn([context, command, args = std::move(args), reply = std::move(reply)]() mutable {
    reply(command->run(Invocation(context, args, command->name)));
  });
  return true;
}

}  // namespace folvane
