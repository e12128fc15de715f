#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumivane/desktop/app_assets.h"

namespace lumivane::desktop {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // under the app origin
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorated = false;
  bool dark = true;
  std::array<std::uint8_t, 4> background{};  // RGBA
  bool file_drop = true;
};

// The fixed description of the application the host reads once at start-up.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created at start-up
  std::span<const AssetEntry> assets;
  std::vector<std::string_view> script_hashes;
  std::vector<std::string> deep_link_schemes;
};

// Builds the context around the embedded asset table; fails when the table cannot serve the page document.
tl::expected<AppContext, std::string> build_app_context(std::span<const AssetEntry> assets,
                                                        std::span<const std::string_view> script_hashes);

// The host operations a page of the app may call (window controls, dialogs, opener, deep link); every other
// operation is refused, from any window.
bool host_operation_allowed(std::string_view operation);

}  // namespace lumivane::desktop
