// The application shell: one GTK window with a web view showing the embedded front end,
// commands from the page answered by promise, events to the page, native dialogs and
// the opening of links and files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <folv/core/json.hpp>

#include "folvane/commands/managed_states.hpp"
#include "folvane/platform/app_context.hpp"

// The native window of the toolkit, for the platform layer.
typedef struct _GtkWidget GtkWidget;

namespace folvane {

namespace platform {
class ShellCore;
}

class ShellError {
 public:
  explicit ShellError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }

 private:
  std::string text_;
};

// The run loop's events, in the order they come: Ready once after the setup hook,
// ExitRequested when the last window was closed or `App::exit` was called, Exit once,
// last.
enum class RunEvent { Ready, ExitRequested, Exit };

enum class MessageKind { Info, Warning, Error };

// A message dialog with a single OK button and no owner window.
struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // globs: "*.pdf"
};

struct FileDialog {
  enum class Mode { Open, OpenMany, Save };
  Mode mode = Mode::Open;
  std::string title;
  std::vector<FileFilter> filters;
  std::string suggested_name;    // for Save
  std::filesystem::path folder;  // the folder shown first; empty for the dialog's own choice
};

// The shared handle of the running application; copies are cheap and usable from any
// thread unless a member says otherwise.
class App {
 public:
  explicit App(std::shared_ptr<platform::ShellCore> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return states().get<T>();
  }

  // Sends `payload_json` (JSON text) to the page's listeners of `event`, after every
  // event sent before it. Names are letters, digits and "-/:_".
  std::expected<void, ShellError> emit(std::string_view event, std::string payload_json) const;

  // Ends the run loop with `code`; once the loop has ended, ends the process at once.
  void exit(int code) const;

  // Shows the dialog without blocking the run loop; `on_closed` gets whether OK was
  // chosen, on the main thread.
  void show_message_dialog(MessageDialog dialog, std::function<void(bool confirmed)> on_closed) const;
  // Shows the dialog and waits until it is closed. Not on the main thread.
  std::expected<bool, ShellError> show_message_dialog_blocking(MessageDialog dialog) const;

  // Asks for files; `on_chosen` gets the chosen paths (none when cancelled) on the main
  // thread.
  void pick_files(FileDialog dialog, std::function<void(std::vector<std::filesystem::path>)> on_chosen) const;

  // Opens a link, or a file given as a file:// URI, in the user's default application.
  std::expected<void, ShellError> open_default(std::string_view uri) const;

  // Main thread only.
  bool has_window(std::string_view label) const;
  std::expected<void, ShellError> hide_window(std::string_view label) const;
  std::expected<GtkWidget*, ShellError> native_window(std::string_view label) const;

 private:
  const ManagedStates& states() const;

  std::shared_ptr<platform::ShellCore> core_;
};

// The answer to one command call; usable from any thread, once. A reply dropped
// unanswered rejects the call with "Command {} ended without a reply".
class Reply {
 public:
  Reply(std::shared_ptr<platform::ShellCore> core, std::uint64_t call_id, std::string command);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) = delete;
  ~Reply();

  void resolve(const folv::core::Json& value);
  // A value already written as JSON text, such as a record in its declared key order.
  void resolve_text(std::string json_text);
  void reject(std::string error_text);

 private:
  void settle(bool ok, std::string json_text);

  std::shared_ptr<platform::ShellCore> core_;
  std::uint64_t call_id_;
  std::string command_;
};

struct CommandCall {
  std::string name;
  folv::core::Json args;
  Reply reply;
};

// The command layer's entry. Called on the main thread, one call at a time; it takes
// the reply out of the call to answer now or later. Returning false leaves the call to
// the shell, which rejects it with "Command {} not found".
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual bool handle(App& app, CommandCall& call) = 0;
};

struct ShellHooks {
  // Runs once on the main thread when the window exists, before the Ready event. An
  // error stops the shell.
  std::function<std::expected<void, ShellError>(App&)> setup;
  std::function<void(App&, RunEvent)> on_run_event;
  std::shared_ptr<CommandHandler> commands;
};

// Builds the window from `context` and runs the loop on the calling thread until the
// application exits; the exit code. Errors: no display, a failed setup hook.
std::expected<int, ShellError> run_shell(AppContext context, ManagedStates states, ShellHooks hooks);

}  // namespace folvane
