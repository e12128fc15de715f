#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumivane::desktop {

// The monitor a window is on, in physical pixels, with its scale factor (physical pixels per logical pixel).
struct MonitorInfo {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// A window size in physical pixels.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Size of the main window on a monitor: floors of 900x600 logical pixels, shares of 92 % x 88 %, ceilings of
// 2200x1400 logical pixels, never wider than the monitor nor taller than 94 % of it. Pure, so the table of
// monitors can be tested without a display.
WindowSize main_window_size(const MonitorInfo& monitor);

// What only the window host can do. The GTK host implements it; the developer tool and the tests use
// HeadlessHostServices. Setup calls it on the main thread; emit_event may be called from any thread (the host
// marshals to its main thread).
class HostServices {
 public:
  virtual ~HostServices() = default;

  // The monitor nearest to the window labelled `window_label`; nothing when there is no such window or the
  // window system reports no monitor.
  virtual std::optional<MonitorInfo> window_monitor(std::string_view window_label) = 0;

  // Sets the window's size in physical pixels, then centres it on its monitor. Failures are ignored.
  virtual void resize_and_center(std::string_view window_label, WindowSize size) = 0;

  // Sends an event with a JSON payload to the page of the window labelled `window_label` (no-op when that
  // window does not exist).
  virtual void emit_event(std::string_view window_label, std::string_view event,
                          const nlohmann::ordered_json& payload) = 0;

  // Lets the media server serve this one local file from now on (media player permission); false when the
  // path cannot be allowed (it no longer resolves, or is not an absolute UTF-8 path).
  virtual bool allow_media_file(const std::filesystem::path& path) = 0;

  // Restarts the application process; never returns to the caller in the real host.
  virtual void restart_process() = 0;

  // Opens an address in the user's default browser (never in the web view). Any thread; the error is the
  // opener's text.
  virtual tl::expected<void, std::string> open_in_browser(const std::string& uri) = 0;
};

}  // namespace lumivane::desktop
