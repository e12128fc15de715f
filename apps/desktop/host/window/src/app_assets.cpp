/*
 * Serves the embedded page from its asset table: it maps file names to media types, builds the
 * content security policy text, decompresses brotli entries and resolves request paths to entries
 * with fallbacks. lookup_asset ties these together: it finds an entry by linear search,
 * decompresses it, derives the media type from the key that answered and attaches the policy only
 * when that key names an HTML file. No state is kept between calls.
 */
#include "lumivane/desktop/app_assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace lumivane::desktop {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view media_type;
};

// Matched by exact lowercase extension, first match wins. The declared size equals the number of
// initialisers; a larger size would add empty entries that match a name ending in "." and return
// an empty media type.
constexpr std::array<TypeByExtension, 27> kMediaTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"map", "application/json"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
}};

// Returns a pointer into the caller's table, valid as long as that table; with duplicate keys the
// first one wins.
const AssetEntry* find_entry(std::span<const AssetEntry> table, std::string_view key) {
  // The generated table is sorted, but a hand-made one (tests) may not be; the table is small.
  auto it = std::find_if(table.begin(), table.end(), [&](const AssetEntry& e) { return e.key == key; });
  return it == table.end() ? nullptr : &*it;
}

// Decided by extension alone, so ".htm" keys also get the policy.
bool is_html(std::string_view key) {
  auto type = media_type_for_name(key);
  return type.starts_with("text/html");
}

}  // namespace

std::string content_security_policy(std::string_view media_origin,
                                    std::span<const std::string_view> script_hashes) {
  std::string script_src = "'self'";
  for (auto hash : script_hashes) {
    script_src += ' ';
    script_src += hash;
  }
  std::string csp;
  csp += "default-src 'self'; ";
  csp += "img-src 'self' asset: ";
  csp += media_origin;
  csp += " data:; ";
  csp += "media-src 'self' asset: ";
  csp += media_origin;
  csp += "; ";
  csp += "style-src 'self' 'unsafe-inline'; ";
  csp += "script-src " + script_src + "; ";
  // Commands travel over the web view's script message channel, which has no HTTP origin of its own.
  csp += "connect-src 'self' ipc:; ";
  csp += "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
  return csp;
}

std::string_view media_type_for_name(std::string_view name) {
  // Only the last path segment is searched for a dot, so "/a.b/file" has no extension;
  // "/assets/App.JS" gives base "App.JS", extension "js" and the JavaScript type.
  auto slash = name.find_last_of('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(base.substr(dot + 1));
  // ASCII-only lowercasing, independent of the locale.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const auto& entry : kMediaTypes) {
    if (entry.extension == extension) return entry.media_type;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t plain_size) {
  // The buffer is sized to the expected plain size; `decoded` goes in as its capacity and comes
  // back as the bytes written, so output that would overflow fails the call and shorter output
  // fails the size check.
  std::string out(plain_size, '\0');
  std::size_t decoded = plain_size;
  auto result =
      BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                              &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size) return std::nullopt;
  return out;
}

// Traces: "/docs/" misses "/docs/" and "/docs/.html", strips to "/docs" and tries
// "/docs/index.html". "/" ends up at "/index.html" through the folder step. An unknown route such
// as "/settings" falls back to "/index.html" so the page can route it itself.
std::optional<ServedAsset> lookup_asset(std::span<const AssetEntry> table, std::string_view request_path,
                                        std::string_view csp) {
  std::string path(request_path);
  const AssetEntry* entry = find_entry(table, path);
  if (entry == nullptr) entry = find_entry(table, path + ".html");
  if (entry == nullptr) {
    // "/docs/" and "/docs" both name the folder's document.
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    entry = find_entry(table, folder + "/index.html");
  }
  if (entry == nullptr) entry = find_entry(table, "/index.html");
  if (entry == nullptr) return std::nullopt;

  // Once an entry is chosen, a decompression failure returns nothing instead of trying the next
  // fallback.
  auto bytes = brotli_decompress(entry->compressed, entry->plain_size);
  if (!bytes) return std::nullopt;
  ServedAsset served;
  served.key = std::string(entry->key);
  // Typed by the key that answered, not the request, so a fallback to "/index.html" is served as
  // HTML.
  served.media_type = std::string(media_type_for_name(entry->key));
  served.bytes = std::move(*bytes);
  if (is_html(entry->key)) served.csp = std::string(csp);
  return served;
}

}  // namespace lumivane::desktop
