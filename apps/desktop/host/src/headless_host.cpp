/*
 * Stands in for a windowed host by recording what it is asked to do. Sizes, emitted events and
 * allowed media paths are stored behind one mutex, and the getters hand back copies taken under
 * that same lock, so a reader never sees a vector half-written. Only opening a link in the browser
 * reaches the real system handler.
 */
#include "lumivane/desktop/headless_host.h"
#include "lumivane/desktop/browser_opener.h"

namespace lumivane::desktop {

std::optional<MonitorInfo> HeadlessHostServices::window_monitor(std::string_view window_label) {
  // Any label other than "main" reports no monitor, even when a monitor has been set.
  if (window_label != "main") return std::nullopt;
  std::lock_guard hold(mutex_);
  return monitor_;
}

void HeadlessHostServices::resize_and_center(std::string_view /*window_label*/, WindowSize size) {
  std::lock_guard hold(mutex_);
  // The label is ignored and nothing is centred; only the most recent size is kept.
  last_size_ = size;
}

void HeadlessHostServices::emit_event(std::string_view window_label, std::string_view event,
                                      const nlohmann::ordered_json& payload) {
  std::lock_guard hold(mutex_);
  events_.push_back(Event{std::string(window_label), std::string(event), payload});
}

bool HeadlessHostServices::allow_media_file(const std::filesystem::path& path) {
  std::lock_guard hold(mutex_);
  // While refusal is on, the path is neither recorded nor allowed.
  if (refuse_media_) return false;
  allowed_media_.push_back(path);
  return true;
}

void HeadlessHostServices::refuse_media(bool refuse) {
  std::lock_guard hold(mutex_);
  refuse_media_ = refuse;
}

// There is no process to restart without a window; the call is simply not answered, as in the real host.
void HeadlessHostServices::restart_process() {}

std::optional<WindowSize> HeadlessHostServices::last_size() const {
  std::lock_guard hold(mutex_);
  return last_size_;
}

std::vector<HeadlessHostServices::Event> HeadlessHostServices::events() const {
  std::lock_guard hold(mutex_);
  return events_;
}

std::vector<std::filesystem::path> HeadlessHostServices::allowed_media() const {
  std::lock_guard hold(mutex_);
  return allowed_media_;
}

tl::expected<void, std::string> HeadlessHostServices::open_in_browser(const std::string& uri) {
  return open_with_default_handler(uri);
}

}  // namespace lumivane::desktop
