/*
 * Makes a GTK window and the widgets inside it accept dropped files and passes their paths to
 * broadcast_files_dropped. A chain of timers walks the widget tree several times, so widgets added
 * between attempts are covered too, and a later attempt replaces the registrations of an earlier
 * one. A Registration attached to each widget turns GTK's motion, leave, drop and data signals
 * into calls on its DropTarget. Since drag data arrives in a separate signal, flags in the
 * Registration tell `on_data` whether it answers an enter or a drop.
 */
#include "folvane/shell/drag_drop_fix.hpp"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "drop_target.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/shell/files_dropped.hpp"

namespace folvane {
namespace {

using platform::DropEffect;
using platform::DropTarget;

// The key under which a widget owns its Registration; clearing or replacing the value runs
// `unregister`.
constexpr const char* kRegistrationKey = "folvane-drop-target";
// Each delay counts from the attempt before it, so the attempts come about 300, 1000, 2500 and
// 5500 ms after scheduling.
constexpr std::array<guint, 4> kDelaysMs = {300, 700, 1500, 3000};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    // Atoms are interned, so equal names have equal pointers and no string comparison is needed.
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

// The local files among the dragged URIs, in their order.
std::vector<std::filesystem::path> dragged_paths(GtkSelectionData* data) {
  std::vector<std::filesystem::path> paths;
  // Null when the selection holds no URI list; the loop is then skipped and g_strfreev accepts the
  // null.
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    // Gives null for URIs that are not file URIs, such as https links, which are left out.
    if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
      if (*file != '\0') paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

// One widget's drop target and the toolkit's side of the drag over it. The data of a
// drag arrives after it is asked for: on the first motion (the drag entering) and on
// the drop. The toolkit announces a leave right before every drop, so the leave waits
// for the idle moment after it and a drop in between cancels it.
struct Registration {
  GtkWidget* widget;
  DropTarget target;
  // The drag currently over the widget, compared by address and never dereferenced; null between
  // drags and after a leave.
  GdkDragContext* entered = nullptr;
  bool awaiting_drop = false;
  bool awaiting_enter = false;
  // The id of the idle source that will deliver the leave, 0 when none is waiting.
  guint pending_leave = 0;

  void cancel_leave() {
    if (pending_leave != 0) g_source_remove(pending_leave);
    pending_leave = 0;
  }
};

gboolean finish_leave(gpointer data) {
  auto* reg = static_cast<Registration*>(data);
  // Cleared first because returning G_SOURCE_REMOVE ends the source; a later cancel_leave must not
  // remove an id that is gone.
  reg->pending_leave = 0;
  reg->target.drag_leave();
  return G_SOURCE_REMOVE;
}

GdkDragAction action_for(DropEffect effect) { return effect == DropEffect::Copy ? GDK_ACTION_COPY : GdkDragAction(0); }

// The first motion of a drag asks for its data and leaves the status to `on_data`; later motions
// answer directly from drag_over. Returning FALSE for drags without files leaves them to the
// widget's other handlers.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_files(context)) return FALSE;
  auto* reg = static_cast<Registration*>(data);
  if (reg->entered != context) {
    // A leave still waiting belongs to the previous visit. It is delivered now, so that the target
    // sees that leave before the new enter and not after it.
    if (reg->pending_leave != 0) {
      reg->cancel_leave();
      reg->target.drag_leave();
    }
    reg->entered = context;
    reg->awaiting_enter = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else {
    gdk_drag_status(context, action_for(reg->target.drag_over()), time);
  }
  return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* reg = static_cast<Registration*>(data);
  // Ignores the leave of a drag that was not tracked here, such as one without files.
  if (reg->entered != context) return;
  reg->entered = nullptr;
  reg->cancel_leave();
  reg->pending_leave = g_idle_add(finish_leave, reg);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_files(context)) return FALSE;
  auto* reg = static_cast<Registration*>(data);
  // The drop replaces the leave announced just before it, so the target gets a drop and no
  // drag_leave.
  reg->cancel_leave();
  reg->awaiting_drop = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* reg = static_cast<Registration*>(data);
  // With neither flag set, the data was requested by someone else, and the emission goes on to the
  // widget's own handler.
  if (!reg->awaiting_drop && !reg->awaiting_enter) return;
  // The data was asked for here, so the widget's own handler must not see it.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::filesystem::path> paths = dragged_paths(selection);
  // A drop takes precedence over an enter still waiting and clears both flags, which ends the drag
  // for this widget.
  if (reg->awaiting_drop) {
    reg->awaiting_drop = false;
    reg->awaiting_enter = false;
    reg->entered = nullptr;
    const DropEffect effect = reg->target.drop(std::move(paths));
    // Success is reported only for a copy, and the FALSE tells the source not to delete its files.
    gtk_drag_finish(context, effect == DropEffect::Copy, FALSE, time);
  } else {
    reg->awaiting_enter = false;
    gdk_drag_status(context, action_for(reg->target.drag_enter(std::move(paths))), time);
  }
}

// Runs as the destroy function of the widget's data. The idle source and the signal handlers hold
// the same pointer, so both must go before the delete.
void unregister(gpointer data) {
  auto* reg = static_cast<Registration*>(data);
  reg->cancel_leave();
  g_signal_handlers_disconnect_by_data(reg->widget, reg);
  delete reg;
}

// Replaces the widget's drop target. A widget that already takes drops (the web view)
// keeps its own kinds and learns file lists besides.
void register_drop_target(const App& app, GtkWidget* widget) {
  // Setting null runs `unregister` on an earlier registration, so repeated attempts do not stack
  // up handlers.
  g_object_set_data(G_OBJECT(widget), kRegistrationKey, nullptr);
  if (GtkTargetList* kinds = gtk_drag_dest_get_target_list(widget)) {
    if (!gtk_target_list_find(kinds, uri_list(), nullptr)) gtk_target_list_add_uri_targets(kinds, 0);
  } else {
    // With no default behaviours GTK does not answer motions or drops by itself; the handlers
    // below must send the status and finish the drop.
    gtk_drag_dest_set(widget, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
  }
  auto* reg = new Registration{widget, DropTarget([app](std::vector<std::filesystem::path> paths) {
                                 return broadcast_files_dropped(app, paths);
                               })};
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), reg);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), reg);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), reg);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), reg);
  // From here on the widget owns `reg` and frees it through `unregister`.
  g_object_set_data_full(G_OBJECT(widget), kRegistrationKey, reg, unregister);
}

// Counters for one pass. `walked` counts descendants, `registered` also the window: three widgets
// below the window give 3 and 4.
struct Walk {
  const App& app;
  unsigned walked = 0;
  unsigned registered = 0;
};

void register_child_drop_target(GtkWidget* child, gpointer data) {
  auto& walk = *static_cast<Walk*>(data);
  ++walk.walked;
  uipi_allow_drop_messages(child);
  register_drop_target(walk.app, child);
  ++walk.registered;
  logger(kDragDropLogTarget)->info("drag_drop_fix: registered on HWND {} (class={})", static_cast<const void*>(child),
                        G_OBJECT_TYPE_NAME(child));
  // gtk_container_forall also visits a container's internal children, which gtk_container_foreach
  // would skip. The same `data` carries the counters through the recursion.
  if (GTK_IS_CONTAINER(child)) gtk_container_forall(GTK_CONTAINER(child), register_child_drop_target, data);
}

// Passed from timer to timer and freed by run_attempt after the last one. It holds `window` as a
// plain pointer, so the window has to exist until then.
struct Schedule {
  App app;
  GtkWidget* window;
  std::size_t attempt = 0;
};

gboolean run_attempt(gpointer data) {
  auto* schedule = static_cast<Schedule*>(data);
  install_drop_targets(schedule->app, schedule->window);
  // `attempt` is raised to the index of the next delay; after the fourth run it equals the array's
  // size and the chain ends.
  if (++schedule->attempt < kDelaysMs.size()) {
    g_timeout_add(kDelaysMs[schedule->attempt], run_attempt, schedule);
  } else {
    delete schedule;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void uipi_allow_drop_messages(GtkWidget*) {}

// Registers the window first and then its descendants, depth first. It can be called repeatedly,
// since a new registration replaces the old one.
void install_drop_targets(const App& app, GtkWidget* window) {
  Walk walk{app};
  uipi_allow_drop_messages(window);
  register_drop_target(app, window);
  ++walk.registered;
  logger(kDragDropLogTarget)->info("drag_drop_fix: registered on main HWND {}", static_cast<const void*>(window));
  if (GTK_IS_CONTAINER(window)) gtk_container_forall(GTK_CONTAINER(window), register_child_drop_target, &walk);
  logger(kDragDropLogTarget)->info("drag_drop_fix: walked {} child HWND(s), registered {} drop target(s)", walk.walked,
                        walk.registered);
}

// Returns at once; the first registration happens when the GLib main loop runs the timer, so that
// loop must be running.
void schedule_drag_drop_fix(App app, GtkWidget* window) {
  g_timeout_add(kDelaysMs[0], run_attempt, new Schedule{std::move(app), window});
}

}  // namespace folvane
