#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/desktop/host_services.h"

namespace lumivane::desktop {

// The host of the developer tool and the tests: no window. It reports the monitor it was given (none by
// default) and remembers what was asked of it.
class HeadlessHostServices : public HostServices {
 public:
  struct Event {
    std::string window_label;
    std::string event;
    nlohmann::ordered_json payload;
  };

  explicit HeadlessHostServices(std::optional<MonitorInfo> monitor = std::nullopt) : monitor_(monitor) {}

  std::optional<MonitorInfo> window_monitor(std::string_view window_label) override;
  void resize_and_center(std::string_view window_label, WindowSize size) override;
  void emit_event(std::string_view window_label, std::string_view event,
                  const nlohmann::ordered_json& payload) override;
  bool allow_media_file(const std::filesystem::path& path) override;
  void restart_process() override;
  tl::expected<void, std::string> open_in_browser(const std::string& uri) override;

  std::optional<WindowSize> last_size() const;
  std::vector<Event> events() const;
  std::vector<std::filesystem::path> allowed_media() const;
  // Makes every later allow_media_file fail (a test's stand-in for a media server that refuses).
  void refuse_media(bool refuse);

 private:
  mutable std::mutex mutex_;
  std::optional<MonitorInfo> monitor_;
  std::optional<WindowSize> last_size_;
  bool refuse_media_ = false;
  std::vector<Event> events_;
  std::vector<std::filesystem::path> allowed_media_;
};

}  // namespace lumivane::desktop
