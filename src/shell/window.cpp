#include "shell/window.hpp"

#include <webkit/webkit.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "actions/codex_watchdog.hpp"
#include "commands/page_bridge.hpp"
#include "platform/open_link.hpp"
#include "shell/bridge.hpp"

namespace korvel::shell {

namespace {

constexpr const char* kScheme = "korvel";
constexpr std::string_view kOrigin = "korvel://app/";
constexpr const char* kResourceRoot = "/ai/korvel/Connector/ui";

// Serves the page's files from the resources compiled into the program.
void serve_resource(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  GError* error = nullptr;
  GBytes* bytes = path.find("..") == std::string::npos
                      ? g_resources_lookup_data((kResourceRoot + path).c_str(),
                                                G_RESOURCE_LOOKUP_FLAGS_NONE, &error)
                      : nullptr;
  if (!bytes) {
    if (error) g_error_free(error);
    GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   std::string(content_type_for(path)).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Main-button clicks on web, mail and phone links that target a new window or carry Ctrl or
// Shift go to the default browser. Nothing else may take the page away from its own scheme.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  guint button = webkit_navigation_action_get_mouse_button(action);
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool plain_main_click = button == 1 && !(modifiers & (GDK_ALT_MASK | GDK_META_MASK));
  bool wants_browser = new_window || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  if (plain_main_click && wants_browser && platform::is_openable_link(target)) {
    webkit_policy_decision_ignore(decision);
    (void)platform::open_link(target);
    return TRUE;
  }
  if (!new_window && target.starts_with(kOrigin)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The watchdog's first pass waits for the page, so it does not compete with the page's start-up.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) release_codex_watchdog();
}

// WebKitWebDriver drives the real window in the end-to-end tests; only when asked for.
bool automation_requested() {
  const char* flag = std::getenv("KORVEL_ALLOW_AUTOMATION");
  return flag && std::string_view(flag) == "1";
}

WebKitWebView* g_automation_view = nullptr;

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return g_automation_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "korvel-connector");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

WebKitWebContext* page_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, kScheme, serve_resource, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (automation_requested()) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    return ctx;
  }();
  return context;
}

}  // namespace

GtkWidget* create_main_window(GtkApplication* app) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), "Korvel Connector");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 780);
  gtk_widget_set_size_request(window, 680, 560);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_icon_name(GTK_WINDOW(window), "ai.korvel.Connector");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // One form with a few cards: painting it in software costs the page nothing, while accelerated
  // compositing gives its web process a GL context of its own (about 60 MB more under Mesa) and
  // sets that up while the window starts.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitWebContext* context = page_context();
  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", automation_requested() ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (automation_requested()) g_automation_view = WEBKIT_WEB_VIEW(view);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageUri);
  return window;
}

}  // namespace korvel::shell
