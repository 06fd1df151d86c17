// Input as a user's hands give it, through the X server's test extension: a drag of
// files from a window of the test's own onto whatever lies under the pointer, and keys
// typed into the window that has the keyboard, with what a GTK entry holds read back
// through the selection.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Last: the X headers' macros (None, True, …) would clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace folvane::testing {

// A drag from a window of the test at the screen's top-left corner: press on it, move
// over the screen in steps, release; `on_dropped` runs once the button is up. Runs on
// the GTK main loop of the calling process (`start_drag` as a GLib source).
struct SyntheticDrag {
  std::vector<std::string> uris;
  std::function<void()> on_dropped = [] {};
  GtkWidget* source = nullptr;
  int step = 0;

  static void provide_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer drag) {
    auto& uris = static_cast<SyntheticDrag*>(drag)->uris;
    std::vector<gchar*> list;
    for (auto& uri : uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }

  static gboolean drag_step(gpointer data) {
    auto& drag = *static_cast<SyntheticDrag*>(data);
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    constexpr int kPath[][2] = {{50, 50}, {60, 60}, {90, 90}, {200, 200}, {400, 300}, {600, 400}, {610, 410}};
    constexpr int kSteps = static_cast<int>(std::size(kPath));
    if (drag.step < kSteps) {
      XTestFakeMotionEvent(x, -1, kPath[drag.step][0], kPath[drag.step][1], CurrentTime);
      if (drag.step == 0) XTestFakeButtonEvent(x, 1, True, CurrentTime);
    } else if (drag.step == kSteps + 4) {
      XTestFakeButtonEvent(x, 1, False, CurrentTime);
    }
    XFlush(x);
    if (++drag.step <= kSteps + 4) return G_SOURCE_CONTINUE;
    drag.on_dropped();
    return G_SOURCE_REMOVE;
  }

  static gboolean start_drag(gpointer data) {
    auto& drag = *static_cast<SyntheticDrag*>(data);
    drag.source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(drag.source), 120, 120);
    gtk_window_move(GTK_WINDOW(drag.source), 0, 0);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(drag.source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(drag.source, "drag-data-get", G_CALLBACK(provide_uris), &drag);
    gtk_widget_show_all(drag.source);
    g_timeout_add(150, drag_step, &drag);
    return G_SOURCE_REMOVE;
  }
};

// While alive, X errors on the connection are ignored instead of ending the process
// (Xlib's default): a window that XQueryTree listed can be gone by the time it is asked
// about, which is expected while dialogs come and go.
class IgnoreXErrors {
 public:
  explicit IgnoreXErrors(Display* x) : x_(x) {
    XSync(x_, False);
    previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~IgnoreXErrors() {
    XSync(x_, False);
    XSetErrorHandler(previous_);
  }
  IgnoreXErrors(const IgnoreXErrors&) = delete;
  IgnoreXErrors& operator=(const IgnoreXErrors&) = delete;

 private:
  Display* x_;
  XErrorHandler previous_;
};

// Keys pressed on the display `name`, each going to the window that has the keyboard.
class TestKeyboard {
 public:
  explicit TestKeyboard(const std::string& name) : x_(XOpenDisplay(name.c_str())) {}
  ~TestKeyboard() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  TestKeyboard(const TestKeyboard&) = delete;
  TestKeyboard& operator=(const TestKeyboard&) = delete;

  bool valid() const { return x_ != nullptr; }

  // Waits until a window titled `title` is shown (or, with `gone`, no longer shown);
  // false when that does not happen within `timeout`.
  bool wait_for_window(std::string_view title, std::chrono::milliseconds timeout, bool gone = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((shown(title) != 0) == gone) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Types printable ASCII text, shifting where the key's first level is another sign.
  void type(std::string_view text) {
    for (const char c : text) press(static_cast<KeySym>(static_cast<unsigned char>(c)));
  }

  // Presses and releases the key of `symbol`, with Control held when `control`.
  void press(KeySym symbol, bool control = false) {
    const KeyCode code = XKeysymToKeycode(x_, symbol);
    const bool shift = XkbKeycodeToKeysym(x_, code, 0, 0) != symbol;
    if (control) hold(XK_Control_L, true);
    if (shift) hold(XK_Shift_L, true);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    if (shift) hold(XK_Shift_L, false);
    if (control) hold(XK_Control_L, false);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  // Gives the keyboard to the window titled `title`, as a window manager would when it
  // comes up, and moves the pointer to the screen's corner, away from any list the window
  // may pop up (a row under the pointer is selected, and Return would take it). True once
  // the server reports the window as focused; false when no such window is shown or it
  // does not take the focus within `timeout`.
  bool focus(std::string_view title, std::chrono::milliseconds timeout) {
    const Window window = shown(title);
    if (window == 0) return false;
    const Screen* screen = DefaultScreenOfDisplay(x_);
    XTestFakeMotionEvent(x_, -1, WidthOfScreen(screen) - 1, HeightOfScreen(screen) - 1, CurrentTime);
    {
      IgnoreXErrors vanishing(x_);
      XRaiseWindow(x_, window);
      XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!has_focus(window)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // True while the window titled `title` is shown and has the keyboard.
  bool focused(std::string_view title) {
    const Window window = shown(title);
    return window != 0 && has_focus(window);
  }

  // The text of the PRIMARY selection, which a GTK entry takes when its text is selected:
  // empty when there is none or its owner refuses it, none when its owner does not answer
  // within `timeout`. A program answers once it has taken the keys pressed before.
  std::optional<std::string> selected_text(std::chrono::milliseconds timeout) {
    const Window requestor = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False), property = XInternAtom(x_, "FOLV_SELECTION", False);
    XConvertSelection(x_, XA_PRIMARY, utf8, property, requestor, CurrentTime);
    XFlush(x_);
    std::optional<std::string> text;
    XEvent event;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!XCheckTypedWindowEvent(x_, requestor, SelectionNotify, &event)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        XDestroyWindow(x_, requestor);
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    text.emplace();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (event.xselection.property != 0 &&
        XGetWindowProperty(x_, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      text->assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    XDestroyWindow(x_, requestor);
    return text;
  }

 private:
  // Whether the keyboard's focus is `window` or lies inside it.
  bool has_focus(Window window) {
    IgnoreXErrors vanishing(x_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != window) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(x_, focus, &root, &parent, &children, &count) == 0) return false;
      if (children != nullptr) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return focus == window;
  }

  // The shown top-level window titled `title`; 0 when there is none.
  Window shown(std::string_view title) {
    IgnoreXErrors vanishing(x_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      char* name = nullptr;
      if (XGetWindowAttributes(x_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
          XFetchName(x_, children[i], &name) != 0 && name != nullptr && title == name) {
        found = children[i];
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  void hold(KeySym symbol, bool down) { XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, symbol), down, CurrentTime); }

  Display* x_;
};

}  // namespace folvane::testing
