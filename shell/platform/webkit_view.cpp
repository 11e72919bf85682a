#include "shell/platform/webkit_view.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/frames_scheme.h"
#include "shell/shell_log.h"

namespace tidewell {

namespace {

// Answers a request of the "tidewell" scheme from the frames folder `dir`.
void serveFrame(WebKitURISchemeRequest* request, gpointer dir) {
  FramesScheme::Response r = FramesScheme::serve(webkit_uri_scheme_request_get_uri(request),
                                                 *static_cast<std::filesystem::path*>(dir));
  if (r.kind != FramesScheme::Response::Kind::served) {
    bool bad = r.kind == FramesScheme::Response::Kind::badURL;
    GError* error =
        g_error_new_literal(G_IO_ERROR, bad ? G_IO_ERROR_INVALID_ARGUMENT : G_IO_ERROR_NOT_FOUND,
                            bad ? "not an allowed frame URL" : "no such frame");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream keeps the picture's bytes themselves, not a copy.
  const auto size = static_cast<gint64>(r.data.size());
  auto* data = new std::string(std::move(r.data));
  GBytes* bytes = g_bytes_new_with_free_func(
      data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "image/jpeg");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A string variant over `text` itself, which it keeps until it is dropped: a payload
// of megabytes is not copied once more. Not trusted: a text that is no valid string of
// the variant reads as empty.
GVariant* ownedString(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, FALSE,
      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// Whether to ask WebKit for its compositor. It renders with a GPU where it finds a
// render node of the kernel's graphics drivers, and otherwise composites in software
// (Mesa's llvmpipe): under Xvfb, in most virtual machines and remote desktops. There
// its compositor takes seconds to draw a panel's first frame and holds a few hundred MB
// more than its plain drawing, which is as whole (README, Performance).
// WEBKIT_FORCE_COMPOSITING_MODE makes WebKit composite whatever it is asked: it is
// asked for it then, so that the views know how they are drawn.
bool composite() {
  const char* forced = std::getenv("WEBKIT_FORCE_COMPOSITING_MODE");
  if (forced != nullptr && std::string_view(forced) != "0") return true;
  std::error_code ec;
  for (const auto& node : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = node.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(node.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

// A web view of the context with the user content manager. WebKit keeps part of what it
// makes here out of the leak checker's sight; its frames have no exported name, so the
// test programs' leak suppressions name this one (tests/lsan.supp), which makes nothing
// but the view: kept out of line for that.
[[gnu::noinline]] WebKitWebView* newWebKitWebView(WebKitWebContext* context,
                                                  WebKitUserContentManager* content) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, nullptr));
}

}  // namespace

class WebKitView : public WebView {
 public:
  // `composited`: whether to ask WebKit for its compositor.
  WebKitView(WebHost& host, WebKitWebContext* context, bool composited);
  ~WebKitView() override;
  void loadUri(const std::string& uri) override { webkit_web_view_load_uri(view_, uri.c_str()); }
  void loadHtml(const std::string& html) override {
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }
  void run(PageScript script,
           std::function<void(const std::optional<std::string>& error)> done) override;
  GtkWidget* window() const { return window_; }

 private:
  static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                             gpointer self);
  static void processDied(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self);
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                              gpointer);

  WebHost& host_;
  bool debug_ = std::getenv("TIDEWELL_DEBUG") != nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

WebKitView::WebKitView(WebHost& host, WebKitWebContext* context, bool composited) : host_(host) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(WebHost::userScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::tidewell", G_CALLBACK(&WebKitView::message),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, "tidewell");

  view_ = newWebKitWebView(context, content);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, debug_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Drawn without compositing, WebKit keeps the page in a backing store and lays each
  // repaint over what that held: a pixel the page now leaves clear or translucent keeps
  // what was drawn there before (a card that left stays as a ghost). An opaque
  // background makes every repainted pixel whole; the panel's window gives it the
  // colour of its glass and is kept to what differs from it. A shadow would darken that
  // colour around what casts it, where the window shows the desktop: the pages' shadows
  // (their --shadow) are left out.
  const bool opaque = !WebKitViews::composited(GTK_WIDGET(view_));
  GdkRGBA background{0, 0, 0, opaque ? 1.0 : 0.0};
  webkit_web_view_set_background_color(view_, &background);
  if (opaque) {
    WebKitUserStyleSheet* flat = webkit_user_style_sheet_new(
        ":root { --shadow: none !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_),
                                                flat);
    webkit_user_style_sheet_unref(flat);
  }

  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitView::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitView::loadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitView::processDied), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitView::decidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitView::contextMenu), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 400);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

WebKitView::~WebKitView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

void WebKitView::run(PageScript script,
                     std::function<void(const std::optional<std::string>& error)> done) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  for (auto& [name, value] : script.args)
    g_variant_builder_add(&args, "{sv}", name.c_str(), ownedString(std::move(value)));
  using Done = std::function<void(const std::optional<std::string>&)>;
  auto* pending = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, script.body.c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (!error) {
          (*done)(std::nullopt);
          return;
        }
        const std::string text = error->message;
        g_error_free(error);
        (*done)(text);
      },
      pending);
}

void WebKitView::message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_json(value, 0);
  if (!text) return;
  static_cast<WebKitView*>(self)->host_.receivedText(text);
  g_free(text);
}

void WebKitView::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  if (event == WEBKIT_LOAD_STARTED) view->host_.navigationStarted();
  if (event == WEBKIT_LOAD_FINISHED) view->host_.navigationFinished();
}

gboolean WebKitView::loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                gpointer self) {
  // A navigation that fails before it was committed is neither logged nor retried.
  if (event != WEBKIT_LOAD_STARTED && error)
    static_cast<WebKitView*>(self)->host_.navigationFailed(error->message);
  return FALSE;
}

void WebKitView::processDied(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<WebKitView*>(self)->host_.processDied();
}

gboolean WebKitView::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string target = uri ? uri : "";
  switch (static_cast<WebKitView*>(self)->host_.decide(target)) {
    case Navigation::allow:
      webkit_policy_decision_use(decision);
      break;
    case Navigation::openOutside:
      webkit_policy_decision_ignore(decision);
      g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
      break;
    case Navigation::ignore:
      plog("Tidewell[" + static_cast<WebKitView*>(self)->host_.name() + "] navigation refused (" +
           target.substr(0, target.find(':')) + ")");
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

gboolean WebKitView::contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                 WebKitHitTestResult*, gpointer self) {
  return !static_cast<WebKitView*>(self)->debug_;  // TRUE keeps the menu closed
}

WebHost::ViewFactory WebKitViews::factory(std::filesystem::path framesDir) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  std::shared_ptr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data),
                                            &g_object_unref);
  g_object_unref(data);
  // The context owns the folder it serves from.
  webkit_web_context_register_uri_scheme(
      context.get(), "tidewell", &serveFrame, new std::filesystem::path(std::move(framesDir)),
      [](gpointer dir) { delete static_cast<std::filesystem::path*>(dir); });
  return [context, composited = composite()](WebHost& host) -> std::unique_ptr<WebView> {
    return std::make_unique<WebKitView>(host, context.get(), composited);
  };
}

bool WebKitViews::composited(GtkWidget* view) {
  if (!WEBKIT_IS_WEB_VIEW(view)) return true;
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  return webkit_settings_get_hardware_acceleration_policy(settings) !=
         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void WebKitViews::setBackground(GtkWidget* view, uint32_t rgb) {
  if (!WEBKIT_IS_WEB_VIEW(view)) return;
  const GdkRGBA colour{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0,
                       1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &colour);
}

GtkWidget* WebKitViews::window(WebHost& host) {
  return static_cast<WebKitView&>(host.view()).window();
}

}  // namespace tidewell
