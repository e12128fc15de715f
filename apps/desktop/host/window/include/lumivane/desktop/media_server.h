#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumivane::desktop {

// The local files the page may load through the media server: single files and whole folders, both stored as
// canonical paths (symbolic links resolved), so a request is judged by where its path really leads. Starts
// empty; media commands add files, the open dialog adds what the user picks. Safe from any thread.
class MediaAllowList {
 public:
  // False when the path is refused by read_page_path (empty, relative, NUL, not UTF-8) or cannot be resolved
  // (it does not exist).
  bool allow_file(const std::filesystem::path& path);
  bool allow_folder(const std::filesystem::path& path);

  // `canonical` must already be resolved: true when it is an allowed file or lies below an allowed folder.
  bool allows(std::string_view canonical) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
};

// Percent-decodes a URL path piece; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Percent-encodes every byte outside the URL's unreserved set, the slash included (as the page's
// encodeURIComponent does).
std::string percent_encode(std::string_view text);

// A loopback HTTP server for the page's images, audio and video: GET and HEAD, single byte ranges (206),
// CORS for the app origin. Every URL path starts with a random per-run token; a request is served only when
// its decoded path is absolute, has no ".." part, resolves to a regular file and that real path is allowed.
class MediaServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts accepting.
  static tl::expected<std::unique_ptr<MediaServer>, std::string> start(
      std::shared_ptr<MediaAllowList> allowed, std::string app_origin);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // URL under which `path` is served (when allowed).
  std::string url_for(const std::filesystem::path& path) const;

  struct Shared;

 private:
  explicit MediaServer(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumivane::desktop
