/*
 * Turns the page's dialog calls into native dialogs and the user's choice into the JSON reply. A
 * call is matched by its prefix, its "options" argument is read into a plain struct through the
 * Record descriptions, and the dialog is started with a callback that owns the reply. The handlers
 * return before the user has answered; the promise on the page stays open until the callback runs.
 * Options that cannot be read are rejected at once and no dialog appears.
 */
#include "dialog_facility.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <folv/core/record.hpp>

#include "folvane/commands/app_state.hpp"
#include "folvane/commands/command_args.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane::platform {
namespace {

struct FilterArg {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
};

// A missing title becomes "Open" in `open`; without filters the dialog gets none.
struct OpenArgs {
  std::optional<std::string> title;
  bool multiple = false;
  std::vector<FilterArg> filters;
};

// `default_path` may be a bare file name or a full path; `save` splits it into a suggested name
// and a folder.
struct SaveArgs {
  std::optional<std::string> title;
  std::vector<FilterArg> filters;
  std::optional<std::string> default_path;
};

struct MessageArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<MessageKind> kind;
};

// Includes the closing bar, so that what follows it is the bare command name.
constexpr std::string_view kDialogPrefix = "plugin:dialog|";

}  // namespace
}  // namespace folvane::platform

namespace folv::core {

using folvane::platform::FilterArg;
using folvane::platform::MessageArgs;
using folvane::platform::OpenArgs;
using folvane::platform::SaveArgs;

// These specialisations belong to folv::core and must be declared before take_arg is instantiated
// with the structs below, which is why the platform namespace is closed and opened again around
// them.
template <>
struct Record<FilterArg> {
  static constexpr std::string_view name = "DialogFilter";
  static constexpr auto fields =
      rec::List{rec::required("name", &FilterArg::name), rec::required("extensions", &FilterArg::extensions)};
};

template <>
struct Record<OpenArgs> {
  static constexpr std::string_view name = "OpenDialogOptions";
  static constexpr auto fields =
      rec::List{rec::optional_defaulted("title", &OpenArgs::title), rec::defaulted("multiple", &OpenArgs::multiple),
                rec::defaulted("filters", &OpenArgs::filters)};
};

// The page's key is "defaultPath" while the member is `default_path`; the key is part of what the
// page sends and must stay as it is.
template <>
struct Record<SaveArgs> {
  static constexpr std::string_view name = "SaveDialogOptions";
  static constexpr auto fields =
      rec::List{rec::optional_defaulted("title", &SaveArgs::title), rec::defaulted("filters", &SaveArgs::filters),
                rec::optional_defaulted("defaultPath", &SaveArgs::default_path)};
};

// The texts are the values the page may send for `kind`; a new MessageKind needs an entry here
// before the page can name it.
template <>
struct Enum<folvane::MessageKind> {
  static constexpr std::string_view name = "MessageKind";
  static constexpr std::array variants = {rec::value("info", folvane::MessageKind::Info),
                                          rec::value("warning", folvane::MessageKind::Warning),
                                          rec::value("error", folvane::MessageKind::Error)};
};

template <>
struct Record<MessageArgs> {
  static constexpr std::string_view name = "MessageDialogOptions";
  static constexpr auto fields =
      rec::List{rec::required("message", &MessageArgs::message), rec::optional_defaulted("title", &MessageArgs::title),
                rec::optional_defaulted("kind", &MessageArgs::kind)};
};

}  // namespace folv::core

namespace folvane::platform {
namespace {

using folv::core::Json;

// A glob that matches the extension in any letter case: "pdf" → "*.[pP][dD][fF]".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // Only ASCII letters are folded, independent of the locale; other bytes pass through
    // unchanged.
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const char upper = static_cast<char>(lower >= 'a' && lower <= 'z' ? lower - 'a' + 'A' : lower);
    // Digits and other characters have no second case and go in as they are: "mp3" gives
    // "*.[mM][pP]3".
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

std::vector<FileFilter> file_filters(const std::vector<FilterArg>& filters) {
  std::vector<FileFilter> out;
  for (const auto& filter : filters) {
    // The reference points into `out` and holds only until the next emplace_back, so the patterns
    // are filled in within the same round.
    FileFilter& gtk = out.emplace_back(FileFilter{filter.name, {}});
    for (const auto& extension : filter.extensions) gtk.patterns.push_back(extension_pattern(extension));
  }
  return out;
}

// The dialogs' callbacks are copyable functions, so the one-time reply is shared with them.
std::shared_ptr<Reply> shared_reply(CommandCall& call) { return std::make_shared<Reply>(std::move(call.reply)); }

Json path_json(const std::filesystem::path& path) { return Json(path.string()); }

// Reads the "options" argument as `Args`. On failure the reply is already rejected here, so a
// caller that gets nullopt must just return and not answer again.
template <class Args>
std::optional<Args> take_options(CommandCall& call) {
  auto args = take_arg<Args>(CommandArgs::json(call.args), call.name, "options");
  if (!args) call.reply.reject(args.error());
  return args ? std::optional<Args>(std::move(*args)) : std::nullopt;
}

// Resolves with null when nothing was chosen, a string for a single choice, and an array when
// `multiple` was asked for, even if one file was picked.
void open(const App& app, CommandCall& call) {
  auto args = take_options<OpenArgs>(call);
  if (!args) return;
  FileDialog dialog{.mode = args->multiple ? FileDialog::Mode::OpenMany : FileDialog::Mode::Open,
                    .title = args->title.value_or("Open"),
                    .filters = file_filters(args->filters)};
  // shared_reply moves the reply out of `call`, so nothing may answer through `call` after this
  // point.
  app.pick_files(std::move(dialog),
                 [reply = shared_reply(call), multiple = args->multiple](std::vector<std::filesystem::path> paths) {
                   if (paths.empty()) return reply->resolve(Json());
                   if (!multiple) return reply->resolve(path_json(paths.front()));
                   Json chosen = Json::array();
                   for (const auto& path : paths) chosen.push_back(path_json(path));
                   reply->resolve(chosen);
                 });
}

void save(const App& app, CommandCall& call) {
  auto args = take_options<SaveArgs>(call);
  if (!args) return;
  FileDialog dialog{
      .mode = FileDialog::Mode::Save, .title = args->title.value_or("Save"), .filters = file_filters(args->filters)};
  // Checked before a path is built from the text, and while the reply is still in `call`, since
  // the callback below takes it away.
  if (args->default_path && has_nul_byte(*args->default_path)) {
    return call.reply.reject(nul_in_path_text(*args->default_path));
  }
  if (args->default_path) {
    // "/home/u/out.pdf" suggests the name "out.pdf" in the folder "/home/u"; "out.pdf" or
    // "sub/out.pdf" sets just the name, because a relative folder is not passed on. A path that
    // ends in a slash has an empty file name, so no name is suggested.
    const std::filesystem::path suggested(*args->default_path);
    dialog.suggested_name = suggested.filename().string();
    if (suggested.has_parent_path() && suggested.is_absolute()) dialog.folder = suggested.parent_path();
  }
  // The callback keeps its own copy of `app`, since it runs after this function has returned.
  app.pick_files(std::move(dialog), [app, reply = shared_reply(call)](std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return reply->resolve(Json());
    // The dialog asked before it let an existing file be chosen: an export may replace it.
    if (auto state = app.state<AppState>()) state->output_claims().chosen(paths.front());
    reply->resolve(path_json(paths.front()));
  });
}

// Resolves with true for OK and false when the dialog was closed in another way; closing it is not
// an error. Title and kind fall back to "Folvane" and Info.
void message(const App& app, CommandCall& call) {
  auto args = take_options<MessageArgs>(call);
  if (!args) return;
  MessageDialog dialog{.title = args->title.value_or("Folvane"),
                       .message = std::move(args->message),
                       .kind = args->kind.value_or(MessageKind::Info)};
  app.show_message_dialog(std::move(dialog),
                          [reply = shared_reply(call)](bool confirmed) { reply->resolve(Json(confirmed)); });
}

}  // namespace

// True means the call has been taken over, not that it succeeded: the reply may come later or may
// have been rejected for bad options.
bool handle_dialog_call(const App& app, CommandCall& call) {
  if (!call.name.starts_with(kDialogPrefix)) return false;
  const std::string_view command = std::string_view(call.name).substr(kDialogPrefix.size());
  if (command == "open") {
    open(app, call);
  } else if (command == "save") {
    save(app, call);
  } else if (command == "message") {
    message(app, call);
  } else {
    // The prefix matched but the command is unknown; the reply is untouched, so another handler
    // can still answer.
    return false;
  }
  return true;
}

}  // namespace folvane::platform
