#include "lumivane/desktop/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app_context.h"
#include "gtk_host.h"
#include "lumivane/core/log.h"
#include "lumivane/desktop/app_assets.h"
#include "lumivane/desktop/media_server.h"

namespace lumivane::desktop {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kDeepLinkScheme = "com.rumaxel.lumivane";

// The entry point takes no arguments of its own; the command line is read where it is needed.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool has_scheme(const std::string& text, std::string_view scheme) {
  gchar* found = g_uri_parse_scheme(text.c_str());
  if (found == nullptr) return false;
  bool same = g_ascii_strcasecmp(found, std::string(scheme).c_str()) == 0;
  g_free(found);
  return same;
}

struct ContextJob {
  std::optional<tl::expected<AppContext, std::string>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result = build_app_context(embedded_asset_table(), embedded_script_hashes());
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
tl::expected<AppContext, std::string> build_context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "Lumivane: failed to spawn the context thread with an 8 MiB stack: %s\n",
                 std::strerror(error));
    std::fflush(nullptr);
    std::_Exit(101);
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

[[noreturn]] void fail_start(const std::string& error) {
  LV_LOG_ERROR("lumivane_desktop_lib", "Lumivane failed to start", {"error", error});
  std::fprintf(stderr, "Lumivane failed to start: %s\n", error.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

gboolean on_ready(gpointer data) {
  static_cast<GtkHost*>(data)->on_ready();
  return G_SOURCE_REMOVE;
}

}  // namespace

HostOptions host_options_from_arguments(const std::vector<std::string>& arguments) {
  HostOptions options;
  options.arguments = arguments;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--automation") {
      options.automation = true;
    } else if (has_scheme(arguments[i], kDeepLinkScheme)) {
      options.deep_links.push_back(arguments[i]);
    }
  }
#ifndef NDEBUG
  const char* devtools = std::getenv("LUMIVANE_DEVTOOLS");
  options.developer_extras = devtools != nullptr && devtools[0] != '\0';
#endif
  return options;
}

void run() {
  log::install_from_environment();
  // Marks each run in the log, a restart's new run included (it keeps the process id).
  LV_LOG_INFO("lumivane_desktop_lib", "window host starting");
  auto arguments = process_arguments();
  // The opener, deep-link and dialog facilities live in the host; what they are configured with is read here.
  HostOptions options = host_options_from_arguments(arguments);

  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(
        stderr,
        "error while running Lumivane: the generated application context failed during creation: %s\n",
        context.error().c_str());
    std::fflush(nullptr);
    std::_Exit(101);
  }

  g_set_prgname("lumivane");
  g_set_application_name("Lumivane");
  if (!gtk_init_check(nullptr, nullptr)) fail_start("cannot open the display");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  auto allowed = std::make_shared<MediaAllowList>();
  auto media = MediaServer::start(allowed, std::string(kAppOrigin));
  if (!media) fail_start(media.error());

  // Lives as long as the process: GTK callbacks and worker threads reach it until the very end.
  auto* host = new GtkHost(std::move(*context), std::move(options), std::move(*media), std::move(allowed));
  host->install();
  g_idle_add(on_ready, host);
  gtk_main();
  host->end_sign_in_for_exit();
  host->close_catalog_for_exit();
  if (host->restart_requested()) host->exec_restart();

  // The last window has closed. Tasks still running on worker threads are dropped with the process rather
  // than raced by static destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace lumivane::desktop
