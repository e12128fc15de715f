/*
 * Builds the fixed description of the application and holds the list of host operations a page may
 * call. build_app_context first confirms that "/index.html" exists and decompresses, so the host
 * never starts with a page document it cannot serve, then fills in identity, asset table and one
 * "main" window. host_operation_allowed is a plain membership test against that fixed list.
 */
#include "app_context.h"

#include <algorithm>
#include <array>

namespace lumivane::desktop {
namespace {

// Exact, case-sensitive names; the array size must equal the number of names listed.
constexpr std::array<std::string_view, 12> kHostOperations{
    "window.minimize",      "window.toggleMaximize", "window.close",      "window.isMaximized",
    "window.startDragging", "dialog.open",           "dialog.save",       "dialog.message",
    "dialog.confirm",       "opener.openUrl",        "opener.revealItem", "deepLink.current",
};

}  // namespace

bool host_operation_allowed(std::string_view operation) {
  return std::find(kHostOperations.begin(), kHostOperations.end(), operation) != kHostOperations.end();
}

tl::expected<AppContext, std::string> build_app_context(std::span<const AssetEntry> assets,
                                                        std::span<const std::string_view> script_hashes) {
  // Linear search, so it works whether or not the table is sorted.
  auto index =
      std::find_if(assets.begin(), assets.end(), [](const AssetEntry& e) { return e.key == "/index.html"; });
  if (index == assets.end()) return tl::unexpected(std::string("the embedded page has no /index.html"));
  // The decompressed bytes are discarded; this only proves the document decodes.
  if (!brotli_decompress(index->compressed, index->plain_size)) {
    return tl::unexpected(std::string("the embedded /index.html does not decompress"));
  }

  AppContext context;
  context.product_name = "Lumivane";
  context.version = "0.1.1";
  context.identifier = "com.rumaxel.lumivane";
  // Only a view of the table is stored, so the table must outlive the context.
  context.assets = assets;
  context.script_hashes.assign(script_hashes.begin(), script_hashes.end());
  context.deep_link_schemes = {"com.rumaxel.lumivane"};

  WindowConfig main;
  main.label = "main";
  main.title = "Lumivane";
  main.url = std::string(kAppOrigin) + "/index.html";
  main.width = 1440;
  main.height = 900;
  main.min_width = 900;
  main.min_height = 560;
  main.decorated = false;
  main.dark = true;
  main.background = {7, 11, 20, 255};
  main.file_drop = true;
  context.windows.push_back(std::move(main));
  return context;
}

}  // namespace lumivane::desktop
