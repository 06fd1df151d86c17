/*
 * Maps a command name to its row in one table and runs that row with the call's arguments.
 * dispatch_command finds the row, wraps context, arguments and reply in an Invocation, and runs it
 * at once or on a task, as the row's mode says. The row's function gives its argument keys to
 * Invocation::with, which reads them and calls the body only if all could be taken. A body either
 * returns its result, which becomes the reply, or takes the reply and passes it to work that ends
 * later, so it must do one or the other, not both.
 */
#include "folvane/dispatch/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "folv/core/geometry.hpp"
#include "folv/core/job.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/vdp/source_kinds.hpp"
#include "folvane/commands/job_patch.hpp"
#include "folvane/dispatch/inline_commands.hpp"
#include "folvane/export/duplex_calibration.hpp"
#include "folvane/export/export_command.hpp"
#include "folvane/export/plan_commands.hpp"
#include "folvane/files/command_path.hpp"
#include "folvane/files/config_dir.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/inputs/input_spot_colors.hpp"
#include "folvane/inputs/job_input_commands.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/platform/app_cache_dir.hpp"
#include "folvane/previews/input_thumbnail.hpp"
#include "folvane/previews/sheet_preview.hpp"
#include "folvane/printer_profiles/printer_profile_commands.hpp"
#include "folvane/projects/project_commands.hpp"
#include "folvane/runtime/worker_limits.hpp"
#include "folvane/startup/telemetry_commands.hpp"
#include "folvane/templates/template_commands.hpp"
#include "folvane/updates/update_commands.hpp"
#include "folvane/vdp/vdp_attach_source.hpp"
#include "folvane/vdp/vdp_preview_row.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// An argument of type T under `key`.
template <class T>
struct Arg {
  // The type is carried only by the template parameter, from which `with` deduces what to read.
  // The view points to a string literal in the command table.
  std::string_view key;
};

// One call being run: its arguments, taken in order before the body runs, and the
// reply, given once.
class Invocation {
 public:
  // Context and arguments are held by reference, so both must outlive the Invocation. Work that
  // goes on after the body returns needs its own copies of what it uses.
  Invocation(const CommandContext& context, const CommandArgs& args, std::string_view name, ReplyFn reply)
      : context_(context), args_(args), name_(name), reply_(std::move(reply)) {}

  const CommandContext& context() const { return context_; }
  AppState& state() const { return *context_.state; }
  Runtime& runtime() const { return *context_.runtime; }
  std::string_view name() const { return name_; }

  // The reply, for a body that answers later, from a continuation of its work.
  ReplyFn take_reply() { return std::move(reply_); }

  // Takes the arguments in the order given and calls `body` with them; the first
  // argument that cannot be taken is the reply, and the body does not run. A body that
  // returns its result is answered with it; a body returning nothing took the reply.
  template <class F, class... T>
  void with(F&& body, Arg<T>... keys) {
    // Also serves as the stop flag: once it is set, the remaining arguments are not read. A
    // job_set call without `id` and without `patch` is therefore answered with the error for `id`
    // alone.
    std::optional<std::string> error;
    // The explicit return type lets one lambda serve every argument type and give an empty
    // optional on failure. An optional argument that was not given is still a success: an outer
    // optional that holds an empty inner one.
    [[maybe_unused]] auto take = [&]<class U>(Arg<U> arg) -> std::optional<U> {
      if (error) return std::nullopt;
      auto value = take_value<U>(arg.key);
      if (!value) {
        error = std::move(value.error());
        return std::nullopt;
      }
      return std::move(*value);
    };
    // A braced list is evaluated left to right.
    std::tuple<std::optional<T>...> values{take(keys)...};
    // Past this check every element of the tuple holds a value, which is what allows the unchecked
    // dereferences in the call below.
    if (error) return reply_(std::unexpected(std::move(*error)));
    // Wrapped in a lambda so that the body's return type can be asked for without running it. The
    // values are moved into the body, so it may be called only once.
    auto call = [&] { return std::apply([&](auto&... value) { return body(std::move(*value)...); }, values); };
    // The test must be made at compile time, because passing the result of a void body to reply_
    // would not compile. It is also why a body that takes the reply must return nothing on all its
    // paths.
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
    } else {
      reply_(call());
    }
  }

  // A path is taken as text and passes the one check of command paths.
  template <class U>
  std::expected<U, std::string> take_value(std::string_view key) const {
    // A missing key or a value that is not text gives the usual argument error with command and
    // key. Text that the path check refuses gives the check's own message alone.
    if constexpr (std::is_same_v<U, std::filesystem::path>) {
      auto text = take_arg<std::string>(args_, name_, key);
      if (!text) return std::unexpected(std::move(text.error()));
      auto path = check_command_path(*text);
      if (!path) return std::unexpected(path.error().message());
      return std::move(*path);
    } else {
      // For an optional U an absent or null argument is no error and arrives as an empty optional.
      return take_arg<U>(args_, name_, key);
    }
  }

  // Runs `body` on the printer-profile store.
  template <class F>
  CommandResult with_profiles(F&& body) const {
    // The store may be absent. The commands that need it then answer with this error and their
    // body does not run, while the other commands keep working.
    if (!context_.printer_profiles) return std::unexpected(std::string("The printer profile store is not available"));
    return body(*context_.printer_profiles);
  }

 private:
  const CommandContext& context_;
  const CommandArgs& args_;
  std::string_view name_;
  ReplyFn reply_;
};

// Runs `body` on the blocking pool and answers the call when it ends, holding no task
// thread meanwhile: the update commands wait on the network and on files.
template <class F>
void on_blocking_pool(Invocation& call, F body) {
  // Takes the reply out of the Invocation, so the body given to `with` must return nothing after
  // calling this. The closure given as `body` runs after that body may have returned, so it has to
  // own what it uses.
  call.runtime()
      .spawn_blocking(std::string(call.name()), std::move(body))
      .then([name = std::string(call.name()), reply = call.take_reply()](auto outcome) mutable {
        // Two kinds of failure meet here. The outer one means that the task itself gave no result,
        // and is worded for example as "template_list blocking task failed: ...".
        if (!outcome)
          return reply(std::unexpected(fmt::format("{} blocking task failed: {}", name, outcome.error().message())));
        // The inner result is the command's own, so its success text or its error text goes to the
        // caller unchanged.
        reply(std::move(*outcome));
      });
}

// Sync runs the row on the dispatching thread before dispatch_command returns, so a slow body
// would hold up that thread. Async runs it on a task of the runtime.
enum class Mode { Sync, Async };

struct Command {
  std::string_view name;
  Mode mode;
  // A plain function pointer, so a row's outer lambda cannot capture anything and gets all it
  // needs from the Invocation. This is what lets the table be a compile-time constant.
  void (*run)(Invocation&);
};

// In each row the keys must stand in the order of the body's parameters, since they are matched by
// position. The key texts are the names the caller has to send, so renaming one changes the
// interface even though the code still compiles.
constexpr auto kCommands = std::to_array<Command>({
    {"ping", Mode::Sync, [](Invocation& c) { c.with([] { return ping(); }); }},
    {"job_new", Mode::Sync, [](Invocation& c) { c.with([&] { return job_new(c.state()); }); }},
    {"job_get", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](core::Ulid id) { return job_get(c.state(), id); }, Arg<core::Ulid>{"id"});
     }},
    {"job_set", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](core::Ulid id, core::JobPatch patch) { return job_set(c.state(), id, patch); },
                     Arg<core::Ulid>{"id"}, Arg<core::JobPatch>{"patch"});
     }},
    {"job_open", Mode::Async,
     [](Invocation& c) {
       c.with([&](std::filesystem::path path) {
         auto root = cache_root();
         // The body returns nothing, so even this early failure has to go through the reply it
         // takes. Without the return, the code below would use a root that is not there and take
         // the reply a second time.
         if (!root) return c.take_reply()(std::unexpected(std::move(root.error())));
         job_open(c.context().state, c.context().events, c.runtime(), std::move(*root), std::move(path).native(),
                  c.take_reply());
       }, Arg<std::filesystem::path>{"path"});
     }},
    {"job_save", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, std::filesystem::path path) {
         AppState& state = c.state();
         job_save(state, c.runtime(), id, std::move(path).native(),
                  [&state](const core::Ulid& input) { return state.input_origins().find(input); }, c.take_reply());
       }, Arg<core::Ulid>{"id"}, Arg<std::filesystem::path>{"path"});
     }},
    {"job_export", Mode::Async,
     [](Invocation& c) {
       // The caller supplies the export's id along with the job's, and job_cancel takes an id
       // under the same key, so a caller can name an export without waiting for this reply.
       // Without a profile store, job_export is not called.
       return c.with(
           [&](core::Ulid id, ExportOpts opts, core::Ulid export_id) {
             return c.with_profiles([&](PrinterProfilesState& profiles) {
               return job_export(c.state(), profiles, c.context().events, c.runtime(), id, opts, export_id);
             });
           },
           Arg<core::Ulid>{"id"}, Arg<ExportOpts>{"opts"}, Arg<core::Ulid>{"exportId"});
     }},
    {"job_cancel", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](core::Ulid export_id) { return job_cancel(c.state(), export_id); },
                     Arg<core::Ulid>{"exportId"});
     }},
    {"input_add", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, std::string path) {
         input_add(c.context().state, c.runtime(), id, std::move(path), c.take_reply());
       }, Arg<core::Ulid>{"id"}, Arg<std::string>{"path"});
     }},
    {"input_add_batch", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, std::vector<std::string> paths) {
         input_add_batch(c.context().state, c.runtime(), id, std::move(paths), c.take_reply());
       }, Arg<core::Ulid>{"id"}, Arg<std::vector<std::string>>{"paths"});
     }},
    {"input_remove", Mode::Sync,
     [](Invocation& c) {
       // Both arguments have the same type, so the compiler would not notice if the two keys were
       // swapped; the job's id comes first, then the input's.
       return c.with([&](core::Ulid id, core::Ulid input) { return input_remove(c.state(), id, input); },
                     Arg<core::Ulid>{"id"}, Arg<core::Ulid>{"inputId"});
     }},
    {"input_thumbnail", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid input, std::uint32_t page, std::optional<bool> force) {
         // Leaving `force` out, or sending null, means the same as false.
         input_thumbnail(c.context().state, c.runtime(), input, page, force.value_or(false), c.take_reply());
       }, Arg<core::Ulid>{"inputId"}, Arg<std::uint32_t>{"page"}, Arg<std::optional<bool>>{"force"});
     }},
    {"input_page_size", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid input, std::uint32_t page) {
         input_page_size(c.state(), c.runtime(), input, page, c.take_reply());
       },
                     Arg<core::Ulid>{"inputId"}, Arg<std::uint32_t>{"page"});
     }},
    {"input_page_boxes", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid input, std::uint32_t page) {
         input_page_boxes(c.state(), c.runtime(), input, page, c.take_reply());
       },
                     Arg<core::Ulid>{"inputId"}, Arg<std::uint32_t>{"page"});
     }},
    {"input_spot_colors", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, core::Ulid input) {
         input_spot_colors(c.context().state, c.runtime(), c.context().state->spot_colors(), id, input,
                           c.take_reply());
       }, Arg<core::Ulid>{"id"}, Arg<core::Ulid>{"inputId"});
     }},
    {"plan_compute", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](core::Ulid id) { return plan_compute(c.state(), id); }, Arg<core::Ulid>{"id"});
     }},
    {"plan_back_to_front_rect", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](core::Ulid id, std::uint32_t sheet,
                         core::Rect rect) { return plan_back_to_front_rect(c.state(), id, sheet, rect); },
                     Arg<core::Ulid>{"id"}, Arg<std::uint32_t>{"sheet"}, Arg<core::Rect>{"rect"});
     }},
    // The user's folder is read on the blocking pool: its archives may be large or slow.
    {"template_list", Mode::Async,
     [](Invocation& c) {
       // The folders are looked up inside the closure, so that step runs on the blocking pool too,
       // and the closure has nothing to capture.
       c.with([&] { on_blocking_pool(c, [] { return template_list(template_user_folders()); }); });
     }},
    {"template_save", Mode::Sync,
     [](Invocation& c) {
       c.with([&](core::Ulid id, folv::templates::TemplateInfo meta) {
         return template_save(c.state(), template_user_folders(), id, meta);
       }, Arg<core::Ulid>{"id"}, Arg<folv::templates::TemplateInfo>{"meta"});
     }},
    {"template_apply", Mode::Sync,
     [](Invocation& c) {
       c.with([&](core::Ulid id, core::Ulid tpl) {
         return template_apply(c.state(), template_user_folders(), id, tpl);
       }, Arg<core::Ulid>{"id"}, Arg<core::Ulid>{"tpl"});
     }},
    {"vdp_attach_source", Mode::Sync,
     [](Invocation& c) {
       c.with([&](core::Ulid id, core::VdpSource source) { return vdp_attach_source(c.state(), id, std::move(source)); },
              Arg<core::Ulid>{"id"}, Arg<core::VdpSource>{"source"});
     }},
    {"job_choices", Mode::Sync, [](Invocation& c) { c.with([] { return job_choices(); }); }},
    {"layout_kinds", Mode::Sync,
     [](Invocation& c) { c.with([] { return reply_value(folv::plan::layout_kinds()); }); }},
    {"vdp_source_kinds", Mode::Sync,
     [](Invocation& c) { c.with([] { return reply_value(folv::vdp::source_file_kinds()); }); }},
    {"vdp_preview_row", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, std::uint32_t row) {
         // The job is fetched before any work is queued, so a failure is answered from here. It
         // also returns before `begin`, and so does not cancel a preview of that job that is still
         // running.
         auto job = vdp_preview_job(c.state(), c.context().printer_profiles.get(), id);
         if (!job) return c.take_reply()(std::unexpected(std::move(job.error())));
         // The closure owns its job, so the row is drawn from the job as it was fetched. The key
         // joins the command's name and the job's id: a newer call for the same job cancels this
         // one, while other jobs, and preview_render with its own prefix, are left alone.
         on_blocking_pool(c, [job = std::move(*job), row,
                              cancelled = c.state().latest_previews().begin("vdp_preview_row " + id.to_string())] {
           return vdp_preview_row_task(job, row, cancelled);
         });
       }, Arg<core::Ulid>{"id"}, Arg<std::uint32_t>{"row"});
     }},
    {"preview_render", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id, std::uint32_t sheet, std::string side, std::uint32_t dpi) {
         // The profile store is passed on as it is, not through with_profiles, so its absence does
         // not end the call here. The `begin` key again holds the job's id, but neither sheet nor
         // side, so asking for the back of a sheet cancels a front still being drawn for that job.
         preview_render(c.context().state, c.context().printer_profiles, c.runtime(), id, sheet, std::move(side), dpi,
                        c.take_reply(), c.state().latest_previews().begin("preview_render " + id.to_string()));
       }, Arg<core::Ulid>{"id"}, Arg<std::uint32_t>{"sheet"}, Arg<std::string>{"side"}, Arg<std::uint32_t>{"dpi"});
     }},
    {"renderer_status", Mode::Sync, [](Invocation& c) { c.with([] { return renderer_status(); }); }},
    {"pdfium_diagnostics", Mode::Sync, [](Invocation& c) { c.with([] { return pdfium_diagnostics(); }); }},
    {"worker_limits", Mode::Sync, [](Invocation& c) { c.with([&] { return worker_limits(c.state().worker_limits()); }); }},
    {"set_max_workers", Mode::Sync,
     [](Invocation& c) {
       return c.with([&](std::uint32_t n) { return set_max_workers(c.state().worker_limits(), n); },
                     Arg<std::uint32_t>{"n"});
     }},
    {"telemetry_get", Mode::Sync, [](Invocation& c) { c.with([] { return telemetry_get(config_dir()); }); }},
    {"telemetry_set", Mode::Sync,
     [](Invocation& c) {
       return c.with([](bool enabled) { return telemetry_set(config_dir(), enabled); }, Arg<bool>{"enabled"});
     }},
    {"printer_profile_list", Mode::Async,
     [](Invocation& c) {
       c.with([&] { return c.with_profiles([](PrinterProfilesState& s) { return printer_profile_list(s); }); });
     }},
    {"printer_profile_save", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::PrinterProfile profile) {
         return c.with_profiles([&](PrinterProfilesState& s) { return printer_profile_save(s, std::move(profile)); });
       }, Arg<core::PrinterProfile>{"profile"});
     }},
    {"printer_profile_delete", Mode::Async,
     [](Invocation& c) {
       c.with([&](core::Ulid id) {
         return c.with_profiles([&](PrinterProfilesState& s) { return printer_profile_delete(s, id); });
       }, Arg<core::Ulid>{"id"});
     }},
    {"printer_profile_set_default", Mode::Async,
     [](Invocation& c) {
       // The id is optional: a call without it, or with null, reaches the body as an empty
       // optional instead of failing as a missing key.
       c.with([&](std::optional<core::Ulid> id) {
         return c.with_profiles([&](PrinterProfilesState& s) { return printer_profile_set_default(s, id); });
       }, Arg<std::optional<core::Ulid>>{"id"});
     }},
    {"duplex_calibration_export", Mode::Async,
     [](Invocation& c) {
       c.with([](double width, double height,
                 std::string path) { return duplex_calibration_export(width, height, path); },
              Arg<double>{"sheetWidthPt"}, Arg<double>{"sheetHeightPt"}, Arg<std::string>{"outputPath"});
     }},
    {"update_supported", Mode::Sync, [](Invocation& c) { c.with([] { return update_supported(); }); }},
    {"update_check", Mode::Async,
     [](Invocation& c) {
       c.with([&] {
         // Captures the context's own state handle, not the reference from c.state(), because the
         // Invocation may be gone by the time the pool runs the closure.
         on_blocking_pool(c, [state = c.context().state] {
           return updates::update_check(*state, updates::built_in_update_settings());
         });
       });
     }},
    {"update_install", Mode::Async,
     [](Invocation& c) {
       c.with([&] {
         // All that the install needs from the context is gathered into one value while the
         // Invocation still exists, then moved into the closure.
         updates::InstallHost host{.cache_dir = app_cache_dir, .events = c.context().events, .exit = c.context().exit};
         on_blocking_pool(c, [state = c.context().state, host = std::move(host)] {
           return updates::update_install(*state, updates::built_in_update_settings(), host);
         });
       });
     }},
});

const Command* find_command(std::string_view name) {
  // Compares whole names exactly, case included, and takes the first match, so a second row with
  // the same name would never run. The pointer refers to the constant table and stays valid for
  // the whole run, which lets a task keep it.
  const auto it = std::ranges::find(kCommands, name, &Command::name);
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace

// Lets a caller test a name without giving up its arguments and reply, which dispatch_command
// takes by value.
bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool dispatch_command(const CommandContext& context, std::string_view name, CommandArgs args, ReplyFn reply) {
  const Command* command = find_command(name);
  // For an unknown name the reply is destroyed without being called, so the caller has to answer
  // such a call itself.
  if (command == nullptr) return false;
  if (command->mode == Mode::Sync) {
    // The name comes from the table and not from the caller's view, whose text may not last as
    // long as work started by the command.
    Invocation call(context, args, command->name, std::move(reply));
    command->run(call);
    // True says only that the command exists and was run; whether it succeeded is told by the
    // reply alone.
    return true;
  }
  // The body only takes its arguments and starts its blocking work, which replies from
  // a continuation: the asynchronous pool never waits for it.
  (void)context.runtime->spawn(std::string(command->name),
                               [context, command, args = std::move(args), reply = std::move(reply)]() mutable {
                                 // Built inside the task, so that its references point to the
                                 // closure's own copies of context and arguments, not to the
                                 // parameters of dispatch_command, which are gone once it returns.
                                 // The closure is mutable because the reply is moved out of it.
                                 Invocation call(context, args, command->name, std::move(reply));
                                 command->run(call);
                               });
  // Returned as soon as the task is handed over, so the reply may come before or after this.
  return true;
}

}  // namespace folvane
