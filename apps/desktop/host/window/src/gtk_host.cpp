/*
 * Hosts the app's windows on GTK and WebKitGTK: it registers the lumivane scheme and serves it
 * from the embedded table, builds each window with its web view and injected bridge, and answers
 * the bridge's script messages. Each message becomes a Responder whose copies share one
 * PendingReply; whichever of resolve or reject runs first answers, from any thread, while WebKit
 * objects are touched only on the main loop. Host operations run at once, commands only after
 * setup_app has produced state_. Events reach the page through emit_event, and windows_ tracks
 * open windows by label until their destroy signal removes them.
 */
#include "gtk_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <libsoup/soup.h>
#include <unistd.h>

#include "bridge_script.h"
#include "host_operations.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/log.h"

namespace lumivane::desktop {
namespace {

constexpr std::string_view kLogTarget = "lumivane_desktop_lib";

// ---- answers to the page
// -------------------------------------------------------------------------------------

// One pending answer to a script message. Created and finalised on the main thread; the responder that holds
// it may be copied to and dropped on any thread.
struct PendingReply {
  // Referenced in make_responder and released in finalize_pending.
  WebKitScriptMessageReply* reply = nullptr;
  // The page's JavaScript context, needed to build the string value that answers the call.
  JSCContext* js = nullptr;
  // Claimed by deliver (any thread) and by finalize_pending; the atomic exchange lets exactly one
  // of them answer.
  std::atomic<bool> answered{false};
};

// Runs on the main thread only; the answer is a JavaScript string that the bridge turns back into
// an object with JSON.parse.
void return_text(PendingReply& pending, const std::string& text) {
  JSCValue* value = jsc_value_new_string(pending.js, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

// answer_text(true, 3) gives {"ok":true,"value":3}; the bridge resolves with value when ok is true
// and throws value otherwise.
std::string answer_text(bool ok, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["ok"] = ok;
  answer["value"] = value;
  return core::write_json(answer);
}

// Scheduled on the main loop by the shared pointer's deleter, so it runs only after every
// responder copy and every queued Delivery holding the reply are gone.
gboolean finalize_pending(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  if (!pending->answered.exchange(true)) {
    // A responder dropped without an answer would leave the page's promise pending for ever.
    return_text(*pending, answer_text(false, "the call ended without an answer"));
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
  return G_SOURCE_REMOVE;
}

// Holds its own reference to the pending reply so it stays alive until the main-loop callback has
// returned the text.
struct Delivery {
  std::shared_ptr<PendingReply> pending;
  std::string text;
};

// The flag is claimed on the calling thread, so a second resolve or reject is dropped at once; the
// JSON text is built here and returned on the default main context, which GLib runs immediately
// when the caller already owns that context.
void deliver(const std::shared_ptr<PendingReply>& pending, bool ok, nlohmann::ordered_json value) {
  if (pending->answered.exchange(true)) return;  // a call is answered once
  auto* delivery = new Delivery{pending, answer_text(ok, value)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        return_text(*d->pending, d->text);
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

// ---- GTK callbacks
// -------------------------------------------------------------------------------------------

struct WindowRef {
  // Raw pointer: the host must outlive every signal connection that carries this.
  GtkHost* host;
  std::string label;
};

void free_window_ref(gpointer data, GClosure*) {
  delete static_cast<WindowRef*>(data);
}

// Returning TRUE tells WebKit the reply will be answered, which the responder does now or later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  ref->host->handle_message(ref->label, value, reply);
  return TRUE;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkHost*>(data)->serve_app_request(request);
}

bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view text(uri);
  std::string origin(kAppOrigin);
  return text == origin || text.starts_with(origin + "/");
}

// The web view stays on the app origin: every other navigation (remote pages, file:// from a drop, new
// windows) is refused. Links meant for the system browser are handed over by the page's click listener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Response decisions are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // The remaining types, plain navigations and new-window requests, both carry a navigation
  // action; a new-window request is refused even for an app URI.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  LV_LOG_WARN(kLogTarget, "navigation refused", {"uri", uri != nullptr ? uri : ""});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Fired when the page calls window.close; destroying the toplevel leads to on_window_destroy.
void on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
}

// The WindowRef itself is freed by GLib when this handler is disconnected, not here.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  ref->host->window_destroyed(ref->label);
}

// ---- file drop
// -----------------------------------------------------------------------------------------------

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// Files dragged in from outside: taken from the web view so that a drop never becomes a file:// navigation.
bool is_external_file_drag(GdkDragContext* context) {
  // Drags started inside the app have a source widget and are left to WebKit.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list_atom()) return true;
  }
  return false;
}

// Motion over the view repeats as fast as the pointer moves; the page only needs to know that the drag is
// still there, so "over" is sent at most every 100 ms.
constexpr guint32 kDragOverInterval = 100;

nlohmann::ordered_json drag_position(gint x, gint y) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["x"] = x;
  payload["y"] = y;
  return payload;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  if (!is_external_file_drag(context)) return FALSE;
  // Offers a copy and stops emission so WebKit's own drop handling never sees the drag.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  auto* ref = static_cast<WindowRef*>(data);
  if (auto* window = ref->host->find_window(ref->label)) {
    if (!window->file_drag_inside) {
      window->file_drag_inside = true;
      window->file_drag_last_over = time;
      ref->host->emit_event(ref->label, "file-drag-enter", drag_position(x, y));
    } else if (time - window->file_drag_last_over >= kDragOverInterval) {
      window->file_drag_last_over = time;
      ref->host->emit_event(ref->label, "file-drag-over", drag_position(x, y));
    }
  }
  // Tells GTK the pointer is over a valid drop target.
  return TRUE;
}

// GTK also sends this just before a drop; the page clears its drag state on either.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!is_external_file_drag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* ref = static_cast<WindowRef*>(data);
  auto* window = ref->host->find_window(ref->label);
  // Ensures one "leave" per "enter", since GTK can send leave more than once.
  if (window == nullptr || !window->file_drag_inside) return;
  window->file_drag_inside = false;
  ref->host->emit_event(ref->label, "file-drag-leave", nlohmann::ordered_json::object());
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!is_external_file_drag(context)) return FALSE;
  auto* ref = static_cast<WindowRef*>(data);
  // Marks that the next data-received signal belongs to this drop; without the mark that handler
  // leaves the data to WebKit.
  if (auto* window = ref->host->find_window(ref->label)) window->file_drop_pending = true;
  // The URI list arrives asynchronously in on_drag_data_received.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  auto* window = ref->host->find_window(ref->label);
  if (window == nullptr || !window->file_drop_pending) return;
  window->file_drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // URIs that are not local files fail to convert and are skipped, as are relative results.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        if (g_path_is_absolute(path)) paths.push_back(std::string(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // Reports success only when at least one path came through; FALSE keeps the source's data since
  // this is a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["paths"] = std::move(paths);
  ref->host->emit_event(ref->label, "file-drop", payload);
}

// ---- automation
// ----------------------------------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // The first request creates the configured windows and runs setup; see automation_view.
  return static_cast<GtkHost*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Lumivane");
  webkit_application_info_set_version(info, 0, 1, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

void connect_window_signal(gpointer instance, const char* signal, GCallback callback, GtkHost* host,
                           const std::string& label) {
  // Each connection gets its own WindowRef, freed through free_window_ref when GLib drops the
  // handler.
  g_signal_connect_data(instance, signal, callback, new WindowRef{host, label}, free_window_ref,
                        GConnectFlags(0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message) {
  // All copies of the returned responder share this one PendingReply: the first resolve or reject
  // answers, later ones are dropped, and dropping every copy unanswered rejects with a fixed
  // message.
  auto* raw = new PendingReply;
  raw->reply = webkit_script_message_reply_ref(reply);
  raw->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // The last owner may be a worker thread; the WebKit objects are released on the main thread.
  std::shared_ptr<PendingReply> pending(
      raw, [](PendingReply* p) { g_main_context_invoke(nullptr, finalize_pending, p); });
  Responder responder;
  responder.resolve = [pending](nlohmann::ordered_json value) { deliver(pending, true, std::move(value)); };
  responder.reject = [pending](nlohmann::ordered_json value) { deliver(pending, false, std::move(value)); };
  return responder;
}

GtkHost::GtkHost(AppContext context, HostOptions options, std::unique_ptr<MediaServer> media,
                 std::shared_ptr<MediaAllowList> allowed)
    : context_(std::move(context)),
      options_(std::move(options)),
      media_(std::move(media)),
      allowed_(std::move(allowed)) {
  csp_ = content_security_policy(media_->origin(), context_.script_hashes);
  media_base_ = media_->origin() + "/" + media_->token() + "/";
}

GtkHost::~GtkHost() = default;

void GtkHost::install() {
  // The default context is shared by every view, so the scheme must be registered here before
  // create_window runs.
  web_context_ = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lumivane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumivane");
  // `this` is passed without a destroy notify, so the host must outlive the web context's use of
  // the scheme.
  webkit_web_context_register_uri_scheme(web_context_, "lumivane", on_app_request, this, nullptr);
  if (options_.automation) {
    // Remote control is enabled only when the host options ask for it.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void GtkHost::close_catalog_for_exit() {
  if (!state_) return;
  // When another thread holds the catalogue, nothing is closed; without setup state there is
  // nothing to close.
  auto guard = state_->catalog->try_lock();
  if (!guard) return;
  // The guard is never released: a worker still waiting for the catalogue must not get the closed connection
  // in the moments before the process ends.
  auto* held = new std::optional<core::PoisonMutex<catalog::CatalogConnection>::Guard>(std::move(guard));
  // The local `closing` takes the connection out of the permanently locked slot and is destroyed
  // when this function returns.
  catalog::CatalogConnection closing = std::move(***held);
}

void GtkHost::on_ready() {
  // Under the driver the start-up window is the one its session asks for; it is created there.
  if (options_.automation) return;
  // Windows are created before setup so that setup_app can reach them.
  for (const auto& config : context_.windows) create_window(config, false);
  run_setup();
}

WebKitWebView* GtkHost::automation_view() {
  // started_ keeps further session requests from creating the windows twice; they get the existing
  // main view, or null once it has closed.
  if (!started_) {
    for (const auto& config : context_.windows) create_window(config, true);
    run_setup();
  }
  Window* main = find_window("main");
  return main != nullptr ? main->view : nullptr;
}

void GtkHost::run_setup() {
  // Set before setup so that window_destroyed quits the loop once the last window goes.
  started_ = true;
  auto state = setup_app(*this);
  if (!state) {
    std::fprintf(stderr, "Lumivane setup failed: %s\n", state.error().message.c_str());
    std::fflush(nullptr);
    // Exit status 1 without running destructors or exit handlers; output is flushed first because
    // _Exit does not flush.
    std::_Exit(1);
  }
  state_ = std::move(*state);
}

// Replacing an existing label's entry would drop its Window object; the returned reference stays
// valid until the entry is erased.
GtkHost::Window& GtkHost::create_window(const WindowConfig& config, bool controlled_by_automation) {
  auto window = std::make_unique<Window>();
  window->label = config.label;

  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window->window, config.title.c_str());
  gtk_window_set_default_size(window->window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window->window, config.decorated ? TRUE : FALSE);
  gtk_window_set_resizable(window->window, TRUE);
  gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);

  // {7,11,20,255} becomes about (0.027, 0.043, 0.078, 1.0) for the view; the CSS rule uses the
  // same RGB but always an alpha of 1.
  GdkRGBA background{config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0,
                     config.background[3] / 255.0};
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* rule = g_strdup_printf("window { background-color: rgba(%d,%d,%d,1); }", config.background[0],
                                config.background[1], config.background[2]);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  g_free(rule);
  gtk_style_context_add_provider(gtk_widget_get_style_context(toplevel), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injection is limited to app-origin pages, matching the bridge's own protocol and host check.
  const char* allow_list[] = {"lumivane://localhost/*", nullptr};
  std::string script = bridge_script(config.label, media_base_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // This name is what window.webkit.messageHandlers.ipc resolves to in the bridge; registering it
  // with reply makes postMessage return a promise.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  // The "::ipc" detail delivers only this handler's messages.
  connect_window_signal(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message),
                        this, config.label);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, options_.developer_extras ? TRUE : FALSE);
  // Together with decide-policy these keep the page from opening windows or reaching file URLs.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
  // The view holds its own references, so the local ones are dropped.
  g_object_unref(settings);
  g_object_unref(content);
  window->view = WEBKIT_WEB_VIEW(view_widget);
  webkit_web_view_set_background_color(window->view, &background);

  // Connected before load_uri, so the very first navigation already goes through the origin check.
  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_widget, "close", G_CALLBACK(on_view_close), nullptr);
  if (config.file_drop) {
    connect_window_signal(view_widget, "drag-motion", G_CALLBACK(on_drag_motion), this, config.label);
    connect_window_signal(view_widget, "drag-leave", G_CALLBACK(on_drag_leave), this, config.label);
    connect_window_signal(view_widget, "drag-drop", G_CALLBACK(on_drag_drop), this, config.label);
    connect_window_signal(view_widget, "drag-data-received", G_CALLBACK(on_drag_data_received), this,
                          config.label);
  }
  // Destroy removes the window from windows_ and may end the main loop.
  connect_window_signal(toplevel, "destroy", G_CALLBACK(on_window_destroy), this, config.label);

  gtk_container_add(GTK_CONTAINER(toplevel), view_widget);
  webkit_web_view_load_uri(window->view, config.url.c_str());
  gtk_widget_show_all(toplevel);
  gtk_window_present(window->window);

  // The reference is taken before the move; moving the unique_ptr keeps the object's address.
  auto& stored = *window;
  windows_[config.label] = std::move(window);
  return stored;
}

// Null for unknown or already destroyed windows; every signal handler checks for it.
GtkHost::Window* GtkHost::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkHost::window_destroyed(std::string_view label) {
  auto it = windows_.find(label);
  // The loop ends only after setup has started, so windows closing earlier do not stop the
  // process.
  if (it != windows_.end()) windows_.erase(it);
  // The host's default: the loop (and the process) ends with the last window.
  if (windows_.empty() && started_) gtk_main_quit();
}

// ---- the app origin
// ------------------------------------------------------------------------------------------

void GtkHost::serve_app_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded path is kept here and decoded once below; an unparsable URI or any host other than
  // "localhost" gets an error.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  bool local = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
  if (parsed != nullptr) g_uri_unref(parsed);
  if (!local) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host in %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // "/assets/a%20b.js" becomes "/assets/a b.js"; when unescaping fails, the encoded path goes
  // through the same lookup.
  if (gchar* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
    path = decoded;
    g_free(decoded);
  }

  // Only the path is looked up, so a query such as "?x=1" has no effect.
  auto served = lookup_asset(context_.assets, path, csp_);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  WebKitURISchemeResponse* response = nullptr;
  if (served) {
    // The size is read before the bytes are moved to the heap, where the GBytes free function owns
    // and later deletes them.
    gsize size = served->bytes.size();
    auto* bytes = new std::string(std::move(served->bytes));
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
    soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
    // The policy header is sent only for HTML documents, as lookup_asset sets csp only for them.
    if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  } else {
    static constexpr char kMissing[] = "Not Found";
    // Static storage needs no free function; sizeof minus one drops the terminating NUL.
    GInputStream* stream = g_memory_input_stream_new_from_data(kMissing, sizeof kMissing - 1, nullptr);
    response = webkit_uri_scheme_response_new(stream, sizeof kMissing - 1);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  }
  // The response takes ownership of the header set.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// ---- the command channel
// -------------------------------------------------------------------------------------

void GtkHost::handle_message(std::string_view window_label, JSCValue* value,
                             WebKitScriptMessageReply* reply) {
  // Created first so every early return below can reject, and so a call nobody answers still ends
  // through finalize_pending.
  Responder responder = make_responder(reply, value);
  Window* window = find_window(window_label);
  // Only the app's own pages may call; the view never leaves the app origin, this guards the case anyway.
  if (window == nullptr || !is_app_uri(webkit_web_view_get_uri(window->view))) {
    responder.reject("calls are accepted only from the application's own pages");
    return;
  }

  nlohmann::ordered_json message;
  // A failed conversion or unparsable text leaves `message` non-object, which the check below
  // rejects.
  if (gchar* text = jsc_value_to_json(value, 0)) {
    message = nlohmann::ordered_json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() ||
      !message.contains("name") || !message["name"].is_string()) {
    responder.reject("malformed call: expected {kind, name, args}");
    return;
  }
  std::string kind = message["kind"].get<std::string>();
  std::string name = message["name"].get<std::string>();
  // A missing args becomes {}; arrays, strings or numbers are rejected.
  nlohmann::ordered_json args =
      message.contains("args") ? std::move(message["args"]) : nlohmann::ordered_json::object();
  if (!args.is_object()) {
    responder.reject("the arguments of " + name + " must be a JSON object");
    return;
  }

  try {
    // Host operations work before setup has finished, since they need only the window.
    if (kind == "host") {
      if (!host_operation_allowed(name)) {
        responder.reject("host operation " + name + " is not allowed");
        return;
      }
      run_host_operation(*this, *window, name, args, std::move(responder));
      return;
    }
    if (kind != "command") {
      responder.reject("malformed call: unknown kind " + kind);
      return;
    }
    // Commands need the state from run_setup; calls arriving earlier are rejected.
    if (!state_) {
      responder.reject("Lumivane has not finished starting");
      return;
    }
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.window_label = std::string(window_label);
    // The call gets a copy sharing the same reply, so the local copy can still reject when no
    // command matches.
    call.responder = responder;
    if (!dispatch_command(*state_, std::move(call))) responder.reject(command_not_found_text(name));
  } catch (const std::exception& error) {
    // A command body must not unwind into the GTK loop.
    LV_LOG_ERROR(kLogTarget, "command call failed", {"command", name}, {"error", error.what()});
    // When the command already answered before throwing, this rejection is dropped by the answered
    // flag.
    responder.reject(core::ipc_error_to_json(core::command_error_default(core::IpcErrorCode::Internal)));
  }
}

// ---- HostServices
// --------------------------------------------------------------------------------------------

std::optional<MonitorInfo> GtkHost::window_monitor(std::string_view window_label) {
  // A monitor geometry of 1280x720 at scale 2 gives 2560x1440 and scale 2; nothing when the window
  // is unknown or not realized.
  Window* window = find_window(window_label);
  if (window == nullptr) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  if (surface == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale < 1) scale = 1;
  // GDK reports application pixels; the size rule works in physical ones.
  return MonitorInfo{static_cast<double>(geometry.width) * scale,
                     static_cast<double>(geometry.height) * scale, static_cast<double>(scale)};
}

// Does nothing when the window, its surface or its monitor is missing; an oversized window gets
// negative offsets.
void GtkHost::resize_and_center(std::string_view window_label, WindowSize size) {
  Window* window = find_window(window_label);
  if (window == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
  if (surface == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) return;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  // Physical size back to application pixels by integer division: 2560x1600 at scale 2 becomes
  // 1280x800, at least 1x1.
  int width = std::max(1, static_cast<int>(size.width / static_cast<std::uint32_t>(scale)));
  int height = std::max(1, static_cast<int>(size.height / static_cast<std::uint32_t>(scale)));
  gtk_window_resize(window->window, width, height);
  gtk_window_move(window->window, geometry.x + (geometry.width - width) / 2,
                  geometry.y + (geometry.height - height) / 2);
}

namespace {
struct EmitTask {
  GtkHost* host;
  std::string label;
  std::string script;
};
}  // namespace

void GtkHost::emit_event(std::string_view window_label, std::string_view event,
                         const nlohmann::ordered_json& payload) {
  // The script is built on the calling thread; the window is looked up only when the main loop
  // runs the task, so a window closed meanwhile gets nothing.
  auto* task = new EmitTask{
      this, std::string(window_label),
      emit_script(core::write_json(nlohmann::ordered_json(std::string(event))), core::write_json(payload))};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<EmitTask*>(data);
        if (Window* window = t->host->find_window(t->label)) {
          // The evaluation result is neither awaited nor checked.
          webkit_web_view_evaluate_javascript(window->view, t->script.c_str(), -1, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<EmitTask*>(data); });
}

// False when the path is refused or does not resolve.
bool GtkHost::allow_media_file(const std::filesystem::path& path) {
  return allowed_->allow_file(path);
}

void GtkHost::restart_process() {
  // The loop ends first so the catalogue is closed as on a normal exit; run() then starts the new process.
  restart_requested_ = true;
  gtk_main_quit();
}

void GtkHost::exec_restart() {
  // The pointers point into options_.arguments, which stays alive for the call; the list must
  // start with the program name, since execv passes it through as argv[0].
  std::vector<char*> argv;
  for (auto& argument : options_.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Flushed first because exec discards unwritten stdio buffers.
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv fails, as a successful execv never returns.
  LV_LOG_ERROR(kLogTarget, "restart failed", {"error", std::string(g_strerror(errno))});
}

}  // namespace lumivane::desktop
