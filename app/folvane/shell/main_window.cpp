/*
 * Builds the one window and its web view, and connects their signals to the shell core. Messages
 * from the page's bridge script go to the core's receive, while closing the window or the view
 * becomes an exit request. Navigation is held to the app's origin by a policy handler that needs
 * no state. The build order matters: the web context, scheme and content manager must be ready
 * before the view is created, and the core must know the view before the page loads.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

#include "folvane/logging/logging.hpp"
#include "shell_core.hpp"

namespace folvane::platform {
namespace {

constexpr const char* kMessageHandler = "folvane";

// Only the app's own pages may be shown; no page may open windows.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default handling. The cast below fits only the two
  // navigation kinds, so responses must leave first.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window fails the type test, so it is refused even when its address is the
  // app's own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_app_uri(uri)) return FALSE;
  logger("folvane_lib::shell")->warn("navigation refused: {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge speaks text only, so other script values are dropped before conversion.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // The text is freed right after this call, so whatever receive keeps must be its own copy.
  static_cast<ShellCore*>(data)->receive(text);
  g_free(text);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellCore*>(data)->request_exit(std::nullopt);
  // TRUE stops GTK's default handler from destroying the window, so the core's window and view
  // pointers stay valid while the loop winds down.
  return TRUE;
}

// The view asks to be closed (a WebDriver session ending does): the same as closing the window.
void on_view_close(WebKitWebView*, gpointer data) { static_cast<ShellCore*>(data)->request_exit(std::nullopt); }

WebKitUserContentManager* bridge_content(ShellCore& core) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The pattern limits the bridge script to pages of the app's origin, and the top-frame setting
  // below keeps it out of embedded frames.
  const std::string allowed = std::string(kAppOrigin) + "/*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The signal's detail must equal the registered handler name. Connecting before registering
  // means no message can arrive without a listener.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), &core);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  return content;
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  if (icon.rgba.empty()) return;
  // The pixbuf borrows the pixels and has no function to free them, so the icon's data must
  // outlive it; here it belongs to the core's context. Each row takes four bytes per pixel, so a
  // 32-pixel-wide icon has rows of 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                               icon.width, icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// A WebDriver session drives the one window's view; it never gets a view of its own.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  // WebKit expects the view returned here to have been created as controlled by automation, which
  // build_main_window does when automation is enabled.
  return static_cast<ShellCore*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  const std::string origin = std::string(kAppOrigin);
  return uri == origin || uri.starts_with(origin + "/");
}

// With FOLVANE_AUTOMATION=1, a WebDriver server that started the program (through the
// engine's inspector address in its environment) may drive the page, as window tests do.
bool automation_enabled(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

void build_main_window(ShellCore& core) {
  const WindowConfig& config = core.context.window;

  // The web engine's own data lives in the application's folders, named by its identifier.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + core.context.identifier;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + core.context.identifier;
  // The folders have to be given at construction, since the data manager can't change them later.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Registered before the load at the end, which already asks for a page of this scheme.
  register_app_scheme(web_context, core);
  const bool automation = automation_enabled(g_getenv("FOLVANE_AUTOMATION"));
  if (automation) {
    logger("folvane_lib::shell")->warn("the page may be driven by WebDriver (FOLVANE_AUTOMATION=1)");
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &core);
  }
  WebKitUserContentManager* content = bridge_content(core);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", gboolean(automation), nullptr));
  // The view holds its own references by now, so the local ones are released.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &core);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  // Only the minimum size is flagged, so the zeros in the other fields of `limits` have no effect.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  set_icon(GTK_WINDOW(window), core.context.icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &core);

  // Stored before loading: with a null view, evaluate does nothing and origin reports the page as
  // not local.
  core.window = window;
  core.view = view;
  webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/" + config.page).c_str());
  gtk_widget_show_all(window);
}

}  // namespace folvane::platform
