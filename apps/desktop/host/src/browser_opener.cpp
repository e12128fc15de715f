/*
 * Opens a URI with the desktop's default handler through GIO; on failure the GError message
 * becomes the error text, or "unknown error" when GIO sets none.
 */
#include "lumivane/desktop/browser_opener.h"

#include <gio/gio.h>

namespace lumivane::desktop {

tl::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return tl::unexpected(std::move(text));
}

}  // namespace lumivane::desktop
