#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumivane::desktop {

// One file of the embedded page: its absolute request path ("/index.html", "/assets/...") and its bytes as
// brotli data. The table is generated at build time from the page's build output.
struct AssetEntry {
  std::string_view key;
  std::string_view compressed;
  std::size_t plain_size = 0;
};

// The table compiled into the executable, sorted by key, and the script hashes ("'sha256-...'") that every
// HTML page's policy admits.
std::span<const AssetEntry> embedded_asset_table();
std::span<const std::string_view> embedded_script_hashes();

// The app's own origin, the one the page is served from.
inline constexpr std::string_view kAppOrigin = "lumivane://localhost";

// The page's content security policy. `media_origin` is the media server's origin
// ("http://127.0.0.1:<port>"); `script_hashes` are added to script-src after 'self'.
std::string content_security_policy(std::string_view media_origin,
                                    std::span<const std::string_view> script_hashes);

// Media type for a file name, from its extension (case-insensitive); "application/octet-stream" when unknown.
std::string_view media_type_for_name(std::string_view name);

struct ServedAsset {
  std::string key;  // the table key that answered
  std::string media_type;
  std::string bytes;               // decompressed
  std::optional<std::string> csp;  // set for HTML
};

// Answers a request path of the app origin: the exact key, then the path with ".html", then with
// "/index.html", then "/index.html". Nothing when even "/index.html" is missing or its data does not
// decompress.
std::optional<ServedAsset> lookup_asset(std::span<const AssetEntry> table, std::string_view request_path,
                                        std::string_view csp);

// Decompresses one brotli buffer whose plain size is known; nothing on corrupt data or a size mismatch.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t plain_size);

}  // namespace lumivane::desktop
