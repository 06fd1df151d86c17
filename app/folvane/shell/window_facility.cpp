/*
 * Answers the page's window commands from the shell's GtkWindow. handle_window_call strips the
 * prefix from the call's name, looks the rest up in kQueries and resolves the reply with the JSON
 * that the matching query reads from GTK; two further commands change the window instead. The
 * return value tells whether the call was taken: on true its reply has been resolved or rejected,
 * on false the reply is untouched. No state is kept between calls.
 */
#include <functional>
#include <string_view>

#include <folv/core/json.hpp>

#include "facilities.hpp"
#include "folvane/commands/command_args.hpp"

namespace folvane::platform {
namespace {

using folv::core::Json;

constexpr std::string_view kWindowPrefix = "plugin:window|";

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// A widget has no GdkWindow until it is realized, so before that every state reads as false.
bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native != nullptr && (gdk_window_get_state(native) & state) != 0;
}

// Sizes and positions in physical pixels, as the page's window queries expect.
const std::pair<std::string_view, std::function<Json(GtkWindow*)>> kQueries[] = {
    {"title", [](GtkWindow* w) { return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); }},
    {"scale_factor", [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
    {"inner_size",
     [](GtkWindow* w) {
       // GTK allocates in logical pixels, hence the factor: 800 by 600 at scale 2 is reported as
       // 1600 by 1200.
       const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
       return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(w)) * scale,
                        gtk_widget_get_allocated_height(GTK_WIDGET(w)) * scale);
     }},
    {"outer_size",
     [](GtkWindow* w) {
       int width = 0, height = 0;
       gtk_window_get_size(w, &width, &height);
       const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
       return size_json(width * scale, height * scale);
     }},
    {"inner_position",
     [](GtkWindow* w) {
       // The zeros are the answer for a window that is not realized yet and so has no origin to
       // ask for.
       int x = 0, y = 0;
       if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(native, &x, &y);
       const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
       return position_json(x * scale, y * scale);
     }},
    {"outer_position",
     [](GtkWindow* w) {
       int x = 0, y = 0;
       gtk_window_get_position(w, &x, &y);
       const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
       return position_json(x * scale, y * scale);
     }},
    {"is_maximized", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_maximized(w))); }},
    {"is_minimized", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_fullscreen", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"is_focused", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_active(w))); }},
    {"is_decorated", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_get_decorated(w))); }},
    {"is_resizable", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_get_resizable(w))); }},
    {"is_visible", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))); }},
    {"is_closable", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_get_deletable(w))); }},
    {"is_enabled", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w)))); }},
};

}  // namespace

bool handle_window_call(ShellCore& core, CommandCall& call) {
  if (!call.name.starts_with(kWindowPrefix) || core.window == nullptr) return false;
  auto* window = GTK_WINDOW(core.window);
  // For "plugin:window|title" this leaves "title". The view points into call.name, which must stay
  // unchanged while it is in use.
  const std::string_view command = std::string_view(call.name).substr(kWindowPrefix.size());
  for (const auto& [name, query] : kQueries) {
    if (command == name) return call.reply.resolve(query(window)), true;
  }
  if (command == "set_title") {
    auto title = take_arg<std::string>(CommandArgs::json(call.args), call.name, "value");
    // A bad argument still returns true: the call was recognised and has had its answer, so nobody
    // else may reply to it.
    if (!title) return call.reply.reject(title.error()), true;
    gtk_window_set_title(window, title->c_str());
    call.reply.resolve(nullptr);
  } else if (command == "internal_toggle_maximize") {
    // Both calls only ask the window manager for the change, so the reply can go out before the
    // window has its new size.
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    call.reply.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace folvane::platform
