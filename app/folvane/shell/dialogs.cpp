/*
 * Shows GTK message boxes and native file choosers and reports the outcome through callbacks. Both
 * entry points post their work to the main queue and return without waiting, so the widgets are
 * built in a queued task. The callback is stored on the heap with the dialog's "response" signal;
 * the response handler moves it out, releases the dialog and then calls it.
 */
#include <string>
#include <utility>
#include <vector>

#include "main_queue.hpp"
#include "shell_core.hpp"

namespace folvane {
namespace {

// Hands a heap copy of `callback` to the handler as its data pointer; GLib runs the deleter when
// the connection goes away. The handler must cast the pointer to the same `Callback` type. Nothing
// here disconnects after the first signal: the handlers do that by releasing the dialog.
template <class Callback>
void connect_once(gpointer instance, const char* signal, GCallback handler, Callback callback) {
  g_signal_connect_data(
      instance, signal, handler, new Callback(std::move(callback)),
      [](gpointer data, GClosure*) { delete static_cast<Callback*>(data); }, GConnectFlags(0));
}

using Closed = std::function<void(bool)>;
using Chosen = std::function<void(std::vector<std::filesystem::path>)>;

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  // Moved out first, because destroying the dialog drops the connection that owns the stored
  // callback.
  Closed closed = std::move(*static_cast<Closed*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the window gives a response other than OK and so reports false.
  if (closed) closed(response == GTK_RESPONSE_OK);
}

// Reports the chosen files, or an empty list when the dialog was cancelled.
void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) {
  Chosen chosen = std::move(*static_cast<Chosen*>(data));
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and its strings: each name is copied into a path and freed,
    // then the list itself.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  // Releases the reference that pick_files got on creation and left with the open dialog.
  g_object_unref(dialog);
  if (chosen) chosen(std::move(paths));
}

// Covers the enumerators without a default; another value would reach std::unreachable, which is
// undefined behaviour, so a new kind needs its case here.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  std::unreachable();
}

}  // namespace

void App::show_message_dialog(MessageDialog dialog, std::function<void(bool)> on_closed) const {
  platform::main_queue().post([dialog = std::move(dialog), on_closed = std::move(on_closed)]() mutable {
    // The text goes through "%s" so that percent signs in the message are not read as format
    // directives.
    GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(dialog.kind), GTK_BUTTONS_OK,
                                               "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    connect_once(widget, "response", G_CALLBACK(on_message_response), Closed(std::move(on_closed)));
    gtk_widget_show(widget);
  });
}

void App::pick_files(FileDialog dialog, std::function<void(std::vector<std::filesystem::path>)> on_chosen) const {
  // The task reads `core->window` when it runs, not when pick_files is called; without a window
  // the chooser has no parent.
  platform::main_queue().post([core = core_, dialog = std::move(dialog), on_chosen = std::move(on_chosen)]() mutable {
    const bool save = dialog.mode == FileDialog::Mode::Save;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), core->window ? GTK_WINDOW(core->window) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, dialog.mode == FileDialog::Mode::OpenMany);
    if (save) {
      // The save command in the dialog facility relies on this question when it marks the chosen
      // path as one that may be replaced.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!dialog.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, dialog.suggested_name.c_str());
    }
    if (!dialog.folder.empty()) gtk_file_chooser_set_current_folder(chooser, dialog.folder.c_str());
    for (const auto& filter : dialog.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    connect_once(native, "response", G_CALLBACK(on_file_response), Chosen(std::move(on_chosen)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

}  // namespace folvane
