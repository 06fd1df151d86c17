/*
 * Builds the scripts that bring events and command replies to the page, and handles requests for
 * exit, windows, dialogs and links. Scripts are evaluated from the main queue, and each posted
 * closure shares ownership of the core, so the App or Reply that posted it may be gone by then. A
 * Reply is open while it holds core_; settling gives core_ up, which makes any later settlement do
 * nothing.
 */
#include <cstdio>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include <folv/core/json.hpp>
#include <folv/core/text.hpp>

#include "folvane/logging/logging.hpp"
#include "main_queue.hpp"
#include "shell_core.hpp"

namespace folvane {
namespace {

// Spelled-out ASCII ranges keep the check independent of the locale. "job:done-1" passes; an empty
// name or "job done", with its space, does not.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace

const ManagedStates& App::states() const { return core_->states; }

std::expected<void, ShellError> App::emit(std::string_view event, std::string payload_json) const {
  if (!valid_event_name(event)) {
    return std::unexpected(ShellError(fmt::format("event name {} is not allowed", folv::core::text::quoted(event))));
  }
  // The event name is written as a JSON string, but the payload goes in as it stands and must
  // already be valid JSON text. Event "job:done" with payload {"n":1} becomes
  // window.__folvane_native.emit("job:done", {"n":1});
  std::string script = "window.__folvane_native.emit(";
  folv::core::append_json_string(script, event);
  script += ", ";
  script += payload_json;
  script += ");";
  platform::main_queue().post([core = core_, script = std::move(script)] { core->evaluate(script); });
  return {};
}

void App::exit(int code) const {
  // With the run loop over, a posted exit request would not be served, so the process ends here.
  // _Exit runs no destructors or exit handlers, hence the explicit flush of the open C streams
  // first.
  if (core_->loop_ended) {
    logger("folvane_lib::shell")->error("exit with code {} requested after the run loop ended", code);
    std::fflush(nullptr);
    std::_Exit(code);
  }
  platform::main_queue().post([core = core_, code] { core->request_exit(code); });
}

bool App::has_window(std::string_view label) const {
  return core_->window != nullptr && label == core_->context.window.label;
}

std::expected<void, ShellError> App::hide_window(std::string_view label) const {
  if (std::this_thread::get_id() != core_->main_thread) {
    return std::unexpected(ShellError("windows can only be hidden on the main thread"));
  }
  if (!has_window(label)) return std::unexpected(ShellError(fmt::format("window {} not found", label)));
  // Hiding leaves core_->window set, so has_window() stays true and the window can still be
  // reached.
  gtk_widget_hide(core_->window);
  return {};
}

std::expected<GtkWidget*, ShellError> App::native_window(std::string_view label) const {
  if (std::this_thread::get_id() != core_->main_thread) {
    return std::unexpected(ShellError("native windows can only be reached on the main thread"));
  }
  if (!has_window(label)) return std::unexpected(ShellError(fmt::format("window {} not found", label)));
  return core_->window;
}

std::expected<bool, ShellError> App::show_message_dialog_blocking(MessageDialog dialog) const {
  // The wait below lasts until the dialog's callback sets the promise; on the main thread it would
  // hold up the very thread that windows belong to.
  if (std::this_thread::get_id() == core_->main_thread) {
    return std::unexpected(ShellError("a blocking dialog cannot wait on the main thread"));
  }
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> closed = answer->get_future();
  show_message_dialog(std::move(dialog), [answer](bool confirmed) { answer->set_value(confirmed); });
  return closed.get();
}

std::expected<void, ShellError> App::open_default(std::string_view uri) const {
  GError* error = nullptr;
  // The view need not end in a null character, so it is copied into a string for the C call.
  if (g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) return {};
  // The message is copied into the failure before g_error_free releases it.
  ShellError failure(fmt::format("Cannot open {}: {}", uri, error->message));
  g_error_free(error);
  return std::unexpected(std::move(failure));
}

Reply::Reply(std::shared_ptr<platform::ShellCore> core, std::uint64_t call_id, std::string command)
    : core_(std::move(core)), call_id_(call_id), command_(std::move(command)) {}

Reply::~Reply() {
  // A Reply dropped unsettled still answers the page, so the call there does not stay pending.
  if (core_) reject(fmt::format("Command {} ended without a reply", command_));
}

void Reply::resolve(const folv::core::Json& value) { settle(true, folv::core::write_json(value)); }

// The text is not checked or quoted, so it must be complete JSON. For call 7 and the text 42 the
// script is window.__folvane_native.settle(7, true, 42);
void Reply::resolve_text(std::string json_text) { settle(true, std::move(json_text)); }

void Reply::reject(std::string error_text) {
  std::string literal;
  folv::core::append_json_string(literal, error_text);
  settle(false, std::move(literal));
}

void Reply::settle(bool ok, std::string json_text) {
  if (!core_) return;
  // The text becomes the script in place, so that a reply of gigabytes (the plan of
  // millions of cells) is not copied when its writer left room to spare.
  json_text.insert(0, fmt::format("window.__folvane_native.settle({}, {}, ", call_id_, ok));
  json_text += ");";
  std::string script = std::move(json_text);
  platform::main_queue().post([core = std::move(core_), script = std::move(script)] { core->evaluate(script); });
  core_ = nullptr;
}

}  // namespace folvane
