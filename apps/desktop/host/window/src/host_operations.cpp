/*
 * Carries out the host operations a page may ask of its own window: window controls, file and
 * message dialogs, opening addresses, revealing files and reading the deep links from the command
 * line. run_host_operation picks a branch by operation name. The branches read their JSON
 * arguments through checked readers that throw ArgumentError, which becomes a rejection of the
 * call. The chooser, confirm and reveal branches answer later: they move the Responder onto the
 * heap and hand it to a GTK or D-Bus callback, which resolves it and frees it. Files and folders
 * picked in an open dialog are added to the host's media allow list.
 */
#include "host_operations.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "lumivane/core/log.h"
#include "lumivane/desktop/browser_opener.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Target name under which this file's warnings are logged.
constexpr std::string_view kLogTarget = "lumivane_desktop_lib::host";

// ---- arguments
// -----------------------------------------------------------------------------------------------

struct ArgumentError {
  // Message sent to the page as the rejection text, unchanged; run_host_operation catches only
  // this type.
  std::string text;
};

// A missing key and a JSON null both give nullopt. Any other non-string value throws; for example
// {"title": 3} on dialog.open rejects with "title of dialog.open must be a string".
std::optional<std::string> optional_string(const Json& args, const char* key, std::string_view operation) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw ArgumentError{std::string(key) + " of " + std::string(operation) + " must be a string"};
  return it->get<std::string>();
}

// A null value counts as missing, so {"message": null} rejects with "missing message for
// dialog.message".
std::string required_string(const Json& args, const char* key, std::string_view operation) {
  auto value = optional_string(args, key, operation);
  if (!value) throw ArgumentError{"missing " + std::string(key) + " for " + std::string(operation)};
  return *value;
}

// A missing key or a null value reads as false; any non-boolean value throws.
bool optional_bool(const Json& args, const char* key, std::string_view operation) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    throw ArgumentError{std::string(key) + " of " + std::string(operation) + " must be a boolean"};
  return it->get<bool>();
}

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// A missing or null "filters" gives no filters. One malformed entry or extension rejects the whole
// call with the same message. An empty extensions list is accepted, and the extensions are kept
// exactly as written.
std::vector<Filter> read_filters(const Json& args, std::string_view operation) {
  std::vector<Filter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  auto invalid =
      ArgumentError{"filters of " + std::string(operation) + " must be a list of {name, extensions}"};
  if (!it->is_array()) throw invalid;
  for (const auto& entry : *it) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("extensions") || !entry["extensions"].is_array()) {
      throw invalid;
    }
    Filter filter{entry["name"].get<std::string>(), {}};
    for (const auto& extension : entry["extensions"]) {
      if (!extension.is_string()) throw invalid;
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Only the ASCII letters A–Z and a–z change; every other byte, including UTF-8 sequences, is kept
// as is.
std::string ascii_case(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Each Filter becomes one GTK filter, added in order. "*" matches every file, and any other
// extension adds a lower-case and an upper-case pattern, so "Jpg" gives "*.jpg" and "*.JPG".
void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // GTK 3 patterns are case-sensitive; camera files often carry upper-case extensions.
      gtk_file_filter_add_pattern(gtk_filter, ("*." + ascii_case(extension, false)).c_str());
      gtk_file_filter_add_pattern(gtk_filter, ("*." + ascii_case(extension, true)).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// ---- dialogs
// -------------------------------------------------------------------------------------------------

struct ChooserRequest {
  // Heap-owned by the chooser's response callback, which deletes it. It keeps the host for its
  // allow list and the dialog's flags for shaping the answer.
  GtkHost* host;
  Responder responder;
  bool directory = false;
  bool multiple = false;
  bool save = false;
};

// Any response other than accept, such as cancel or close, resolves null. On accept, every chosen
// filename is collected and GTK's strings are freed. A multiple choice answers with an array,
// otherwise the first path or null. Finally the request is freed and the reference from
// gtk_file_chooser_native_new is dropped.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<ChooserRequest*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (!request->save) {
      // What the user picks may be shown by the page (previews, players).
      for (const auto& path : paths) {
        if (request->directory) {
          request->host->allowed().allow_folder(path);
        } else {
          request->host->allowed().allow_file(path);
        }
      }
    }
    if (request->multiple) {
      answer = Json::array();
      for (auto& path : paths) answer.push_back(std::move(path));
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  request->responder.resolve(std::move(answer));
  delete request;
  g_object_unref(dialog);
}

// An existing directory becomes the current folder. Otherwise the parent becomes the current
// folder if it exists. For save, the last component is then suggested as the name; for
// "/home/u/a.txt" that is folder /home/u and name a.txt, even if the file is absent. For open, the
// file is selected only if it exists. Filesystem errors land in ec and count as "no".
void set_default_path(GtkFileChooser* chooser, const std::optional<std::string>& default_path, bool save) {
  if (!default_path || default_path->empty()) return;
  std::error_code ec;
  fs::path path(*default_path);
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (fs::exists(path, ec)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void open_dialog(GtkHost& host, GtkHost::Window& window, const Json& args, Responder& responder, bool save) {
  std::string_view operation = save ? "dialog.save" : "dialog.open";
  auto title = optional_string(args, "title", operation);
  auto default_path = optional_string(args, "defaultPath", operation);
  // The && stops early, so for dialog.save these keys are never read and a value of the wrong type
  // is not rejected.
  bool directory = !save && optional_bool(args, "directory", operation);
  bool multiple = !save && optional_bool(args, "multiple", operation);
  // Read and checked even for a folder choice, where they are not applied.
  auto filters = read_filters(args, operation);

  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The button labels use GTK mnemonics. Passing the page's window as parent ties the dialog to
  // it, and a missing title passes null.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title ? title->c_str() : nullptr, window.window, action, save ? "_Guardar" : "_Abrir", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  // Restricts the choice to local files, so each answer is a filesystem path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!directory) add_filters(chooser, filters);
  set_default_path(chooser, default_path, save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  // Every argument check that can throw has already run, so the responder is still whole for a
  // rejection. Here it is moved into the request, and the caller must not use it afterwards.
  auto* request = new ChooserRequest{&host, std::move(responder), directory, multiple, save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(GtkHost::Window& window, const Json& args, Responder& responder) {
  auto title = optional_string(args, "title", "dialog.message");
  auto message = required_string(args, "message", "dialog.message");
  // Any kind other than "error" or "warning", including a missing one, shows an info box.
  auto kind = optional_string(args, "kind", "dialog.message").value_or("info");
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(window.window, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Aceptar", GTK_RESPONSE_OK);
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  // Any response, including closing the box, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
  // The page does not wait for the message box.
  responder.resolve(nullptr);
}

// Only the Aceptar button (GTK_RESPONSE_OK) resolves true. The heap Responder made by
// confirm_dialog is freed here, before the dialog is destroyed.
void on_confirm_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* responder = static_cast<Responder*>(data);
  responder->resolve(response == GTK_RESPONSE_OK);
  delete responder;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void confirm_dialog(GtkHost::Window& window, const Json& args, Responder& responder) {
  auto title = optional_string(args, "title", "dialog.confirm");
  auto message = required_string(args, "message", "dialog.confirm");
  GtkWidget* dialog =
      gtk_message_dialog_new(window.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Aceptar", GTK_RESPONSE_OK);
  // Enter chooses Aceptar.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  // Closing the question without a choice (window close, Escape) counts as "no".
  g_signal_connect(dialog, "response", G_CALLBACK(on_confirm_response), new Responder(std::move(responder)));
  gtk_widget_show(dialog);
}

// ---- opener
// --------------------------------------------------------------------------------------------------

bool launch_uri(const std::string& uri, std::string& error_text) {
  auto opened = open_with_default_handler(uri);
  if (!opened) error_text = std::move(opened.error());
  return opened.has_value();
}

// The scheme is checked before anything is launched, so other schemes are rejected without
// touching the desktop.
void open_url(const Json& args, Responder& responder) {
  auto url = required_string(args, "url", "opener.openUrl");
  if (!opener_accepts(url)) {
    responder.reject("opener.openUrl accepts only http, https, mailto and tel addresses");
    return;
  }
  std::string error;
  if (!launch_uri(url, error)) {
    LV_LOG_WARN(kLogTarget, "could not open the address", {"error", error});
    responder.reject("could not open the address: " + error);
    return;
  }
  responder.resolve(nullptr);
}

// Heap-owned by reveal_item or by on_show_items, whichever ends the request.
struct RevealRequest {
  std::string path;
  Responder responder;
};

// Without a file manager that can select the item, its folder is opened instead.
void reveal_fallback(RevealRequest& request) {
  std::error_code ec;
  fs::path path(request.path);
  fs::path folder = fs::is_directory(path, ec) ? path : path.parent_path();
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  std::string error;
  bool opened = uri != nullptr && launch_uri(uri, error);
  g_free(uri);
  if (opened) {
    request.responder.resolve(nullptr);
  } else {
    LV_LOG_WARN(kLogTarget, "could not show the item", {"error", error});
    request.responder.reject("could not show the item: " + error);
  }
}

// Any D-Bus failure, such as no service, an error reply or the timeout, falls back to opening the
// folder. The GError is freed without being logged.
void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<RevealRequest*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    request->responder.resolve(nullptr);
  } else {
    g_error_free(error);
    reveal_fallback(*request);
  }
  delete request;
}

// A relative path is rejected because the path is turned into a file URI with g_filename_to_uri.
// The session bus is fetched synchronously, on the calling thread.
void reveal_item(const Json& args, Responder& responder) {
  auto path = required_string(args, "path", "opener.revealItem");
  if (!g_path_is_absolute(path.c_str())) {
    responder.reject("opener.revealItem needs an absolute path");
    return;
  }
  auto* request = new RevealRequest{path, std::move(responder)};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // Without a bus or a URI, the fallback answers at once and the request is freed here instead of
  // in the callback.
  if (bus == nullptr || uri == nullptr) {
    g_free(uri);
    if (bus != nullptr) g_object_unref(bus);
    reveal_fallback(*request);
    delete request;
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  // ShowItems takes a list of URIs and an empty startup id. The reply, or the 5000 ms timeout,
  // reaches on_show_items with the request.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, request);
  g_object_unref(bus);
}

// ---- window controls
// -----------------------------------------------------------------------------------------

void start_dragging(GtkHost::Window& window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window.window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

bool opener_accepts(std::string_view url) {
  gchar* scheme = g_uri_parse_scheme(std::string(url).c_str());
  if (scheme == nullptr) return false;
  std::string lower = ascii_case(scheme, false);
  g_free(scheme);
  return lower == "http" || lower == "https" || lower == "mailto" || lower == "tel";
}

// The responder is taken by value. Each branch answers it once, either right away or through the
// callback it hands the responder to. Unknown operation names are rejected, and only argument
// errors are caught here.
void run_host_operation(GtkHost& host, GtkHost::Window& window, std::string_view operation, const Json& args,
                        Responder responder) {
  try {
    if (operation == "window.minimize") {
      gtk_window_iconify(window.window);
      responder.resolve(nullptr);
    } else if (operation == "window.toggleMaximize") {
      if (gtk_window_is_maximized(window.window)) {
        gtk_window_unmaximize(window.window);
      } else {
        gtk_window_maximize(window.window);
      }
      responder.resolve(nullptr);
    } else if (operation == "window.isMaximized") {
      // The comparison with TRUE turns the gboolean into a JSON true or false.
      responder.resolve(gtk_window_is_maximized(window.window) == TRUE);
    } else if (operation == "window.close") {
      // Answered first: closing destroys the page that waits for the answer.
      responder.resolve(nullptr);
      gtk_window_close(window.window);
    } else if (operation == "window.startDragging") {
      start_dragging(window);
      responder.resolve(nullptr);
    } else if (operation == "dialog.open") {
      open_dialog(host, window, args, responder, false);
    } else if (operation == "dialog.save") {
      open_dialog(host, window, args, responder, true);
    } else if (operation == "dialog.message") {
      message_dialog(window, args, responder);
    } else if (operation == "dialog.confirm") {
      confirm_dialog(window, args, responder);
    } else if (operation == "opener.openUrl") {
      open_url(args, responder);
    } else if (operation == "opener.revealItem") {
      reveal_item(args, responder);
    } else if (operation == "deepLink.current") {
      // Answers null when no link was given, and otherwise an array, even for a single link.
      const auto& links = host.options().deep_links;
      if (links.empty()) {
        responder.resolve(nullptr);
      } else {
        Json list = Json::array();
        for (const auto& link : links) list.push_back(link);
        responder.resolve(std::move(list));
      }
    } else {
      responder.reject("host operation " + std::string(operation) + " is not allowed");
    }
  } catch (const ArgumentError& error) {
    responder.reject(error.text);
  }
}

}  // namespace lumivane::desktop
