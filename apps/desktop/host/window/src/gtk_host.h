#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_context.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/desktop/host_services.h"
#include "lumivane/desktop/media_server.h"

namespace lumivane::desktop {

struct HostOptions {
  // Lets WebKitWebDriver drive the program; set only by --automation.
  bool automation = false;
  bool developer_extras = false;
  // The current deep link(s): URLs of the app's scheme given on the command line.
  std::vector<std::string> deep_links;
  // The process's own command line, for a restart.
  std::vector<std::string> arguments;
};

// Reads the command line (program name first): --automation, and the URLs of the app's link scheme.
HostOptions host_options_from_arguments(const std::vector<std::string>& arguments);

// The GTK/WebKit window host: windows and their web views, the app origin, the command channel and what the
// start-up step and the commands need of the window system.
class GtkHost final : public HostServices {
 public:
  struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool file_drop_pending = false;
    bool file_drag_inside = false;    // files from outside are being dragged over the view
    guint32 file_drag_last_over = 0;  // GDK time of the last "over" sent to the page
  };

  GtkHost(AppContext context, HostOptions options, std::unique_ptr<MediaServer> media,
          std::shared_ptr<MediaAllowList> allowed);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Registers the app scheme and, with --automation, the automation hook. Needs an initialised GTK.
  void install();
  // The event loop's ready signal: creates the start-up windows and runs the setup step (with --automation,
  // once the driver's session asks for its web view).
  void on_ready();
  // The last window has closed: closes the catalogue so that SQLite folds its write-ahead log back into the
  // database file, unless a job still holds the catalogue (it ends with the process, as a crash would).
  void close_catalog_for_exit();

  // HostServices
  std::optional<MonitorInfo> window_monitor(std::string_view window_label) override;
  void resize_and_center(std::string_view window_label, WindowSize size) override;
  void emit_event(std::string_view window_label, std::string_view event,
                  const nlohmann::ordered_json& payload) override;
  bool allow_media_file(const std::filesystem::path& path) override;
  void restart_process() override;
  // After restart_process, once the loop has ended: replaces this process with a fresh run of the program
  // (same arguments and environment). Returns only when that fails.
  void exec_restart();
  bool restart_requested() const { return restart_requested_; }

  Window* find_window(std::string_view label);
  MediaAllowList& allowed() { return *allowed_; }
  const HostOptions& options() const { return options_; }

  // Internal entry points of the GTK callbacks.
  void serve_app_request(WebKitURISchemeRequest* request);
  void handle_message(std::string_view window_label, JSCValue* value, WebKitScriptMessageReply* reply);
  void window_destroyed(std::string_view label);
  WebKitWebView* automation_view();

 private:
  Window& create_window(const WindowConfig& config, bool controlled_by_automation);
  void run_setup();

  AppContext context_;
  HostOptions options_;
  bool restart_requested_ = false;
  std::unique_ptr<MediaServer> media_;
  std::shared_ptr<MediaAllowList> allowed_;
  std::string csp_;
  std::string media_base_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::shared_ptr<AppState> state_;
  bool started_ = false;
};

// Answers a command call from the page; safe from any thread, the answer reaches the page on the main thread.
Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message);

}  // namespace lumivane::desktop
