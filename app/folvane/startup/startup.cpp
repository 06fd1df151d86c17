/*
 * Carries the process from its first call to its last. run installs the failure handler, sets up
 * logging and crash reporting, fills the managed states, builds the context on a helper thread and
 * then hands all of it to the shell. A failed logging or state step does not stop this sequence:
 * its text travels through the setup hook, which shows the failure dialog in place of preparing
 * file drops. When run ends the process itself, it goes through end_process, so the log guard is
 * released before the exit.
 */
#include "folvane/startup/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "folvane/files/local_data_dir.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/platform/app_context.hpp"
#include "folvane/shell/drag_drop_fix.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"
#include "folvane/startup/crash_reporting.hpp"

namespace folvane {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kFatalExitCode = 101;

// The cache folders whose pictures the page shows.
constexpr const char* kPageFileFolders[] = {"previews", "thumbnails", "vdp_previews"};

// Ends the process without static destruction, so tasks still running never meet
// torn-down globals; the log writer is drained first.
[[noreturn]] void end_process(int code, std::optional<LogGuard>& log_guard) {
  // Does nothing when logging never started and the optional is empty.
  log_guard.reset();
  // _Exit need not flush C streams, so buffered output is written out here first.
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& line, std::optional<LogGuard>& log_guard) {
  std::fprintf(stderr, "%s\n", line.c_str());
  end_process(kFatalExitCode, log_guard);
}

// Gives three folders, or an empty list when there is no local data folder.
std::vector<std::filesystem::path> page_file_roots() {
  std::vector<std::filesystem::path> roots;
  if (const auto base = local_data_dir()) {
    for (const char* folder : kPageFileFolders) roots.push_back(*base / kProductFolder / folder);
  }
  return roots;
}

// A failure that nobody handles, on any thread, ends the process with the fatal code.
// It is reported first when crash reporting is on.
[[noreturn]] void unhandled_failure() {
  // The exception pointer is null when terminate was called with no exception in flight, for
  // example by destroying a joinable std::thread.
  const FailureText failure = describe_failure(std::current_exception());
  report_unhandled_failure(failure.type, failure.what);
  std::fprintf(stderr, "unhandled failure: %s\n", failure.what.c_str());
  std::fflush(nullptr);
  std::_Exit(kFatalExitCode);
}

// Shared between the starting thread and the builder. It lives on the starter's stack, and an
// empty context after the join means that the build failed.
struct ContextJob {
  FrontendAssets assets;
  std::optional<AppContext> context;
};

void* build_context(void* data) {
  // Linux limits a thread name to 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "folvane-config");
  auto& job = *static_cast<ContextJob*>(data);
  try {
    job.context = build_app_context(job.assets, page_file_roots());
  } catch (...) {
    // An exception must not leave a thread's start function, as that would end in std::terminate.
    // The empty context lets the starter report the failure and drain the log.
    job.context.reset();
  }
  return nullptr;
}

// The application context, built on a thread of its own with an 8 MiB stack.
AppContext build_context_on_large_stack(FrontendAssets assets, std::optional<LogGuard>& log_guard) {
  ContextJob job{assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  // pthread_create returns its error number directly. Once it has returned, the attributes can be
  // destroyed without touching the new thread.
  const int started = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) fatal("unable to create thread with 8MiB stack", log_guard);
  // The join must come before job is read or goes out of scope, since the builder writes into this
  // stack frame.
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application configuration panicked during creation", log_guard);
  return std::move(*job.context);
}

}  // namespace

void run(StartupParts parts) {
  // Installed before everything else, so that a failure in any later step is covered.
  std::set_terminate(unhandled_failure);
  std::optional<std::string> startup_error;
  std::optional<LogGuard> log_guard;
  if (auto logging = init_logging()) {
    log_guard.emplace(std::move(*logging));
  } else {
    logger(kAppLogTarget)->error("startup aborted: {}", logging.error());
    startup_error = logging.error();
  }

  // Kept for the life of the process: run never returns.
  const std::optional<CrashReportGuard> crash_reporting = init_crash_reporting();

  ManagedStates states;
  if (parts.build_states) {
    if (auto built = parts.build_states(states); !built) {
      logger(kAppLogTarget)->error("startup aborted: {}", built.error());
      // The first failure wins: if logging has already failed, a state error is logged but the
      // dialog shows the logging text.
      if (!startup_error) startup_error = built.error();
    }
  }
  // Added whether or not build_states succeeded, because the shell is started in both cases.
  states.manage(std::make_shared<PrinterProfilesState>(app_data_dir()));

  // The setup hook holds its own copy of the error text. At Exit the closing log line is written
  // before on_exit runs.
  ShellHooks hooks{
      .setup = [startup_error](App& app) { return setup(app, startup_error); },
      .on_run_event =
          [on_exit = std::move(parts.on_exit)](App& app, RunEvent event) {
            on_run_event(app, event);
            if (event == RunEvent::Exit && on_exit) on_exit(app);
          },
      .commands = std::move(parts.commands),
  };
  AppContext context = build_context_on_large_stack(parts.assets, log_guard);
  auto code = run_shell(std::move(context), std::move(states), std::move(hooks));
  // Only a shell that could not run gives 101 here; otherwise the loop's own exit code is passed
  // on.
  if (!code) fatal(code.error().message(), log_guard);
  end_process(*code, log_guard);
}

namespace {

// The message-filter step on the main window, then the drop targets' schedule.
void prepare_file_drops(App& app) {
  // Both steps look the window up for themselves and only log a warning when it is absent, so
  // neither can make the setup fail.
  if (!app.has_window("main")) {
    logger(kAppLogTarget)->warn("UIPI bypass: 'main' window not found at setup time \u2013 skipping");
  } else if (auto window = app.native_window("main"); !window) {
    logger(kAppLogTarget)->warn("UIPI bypass: cannot get HWND: {}", window.error().message());
  } else {
    uipi_allow_drop_messages(*window);
  }
  if (!app.has_window("main")) {
    logger(kAppLogTarget)->warn("drag_drop_fix: main window not present at schedule time");
  } else if (auto window = app.native_window("main"); !window) {
    logger(kAppLogTarget)->warn("drag_drop_fix: cannot get HWND: {}", window.error().message());
  } else {
    schedule_drag_drop_fix(app, *window);
  }
}

}  // namespace

std::expected<void, ShellError> setup(App& app, const std::optional<std::string>& startup_error) {
  if (!startup_error) {
    prepare_file_drops(app);
    return {};
  }
  if (app.has_window("main")) {
    if (auto hidden = app.hide_window("main"); !hidden) return hidden;
  }
  try {
    // The dialog call blocks, so it gets a detached thread while setup returns. The closure owns
    // its copies of app and the text, which must outlive this call.
    std::thread([app, text = *startup_error]() mutable {
      show_startup_failure_dialog(std::move(app), std::move(text));
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws when no thread can be started. Without the dialog nothing here would call
    // exit, so the process ends at once.
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(nullptr);
    std::_Exit(kFatalExitCode);
  }
  return {};
}

void on_run_event(App&, RunEvent event) {
  if (event == RunEvent::Exit) logger(kAppLogTarget)->info("WebKitGTK exit");
}

void show_startup_failure_dialog(App app, std::string startup_error) {
  MessageDialog dialog{
      .title = std::string(kStartupFailureTitle),
      .message = "Folvane cannot start.\n\n" + startup_error,
      .kind = MessageKind::Error,
  };
  // Whatever the answer, or none because the loop ended, the application ends with 1.
  (void)app.show_message_dialog_blocking(std::move(dialog));
  app.exit(1);
}

}  // namespace folvane
