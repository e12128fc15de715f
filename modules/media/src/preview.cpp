/*
 * Produces JPEG previews of images, raw files and videos at named sizes, and keeps them in a file
 * cache keyed by a hex content key. A ready preview is stored as <key>.jpg plus <key>.meta, which
 * holds "width height source"; a failure is stored as <key>.miss, which holds the reason.
 * get_preview and get_previews read the cache first. They send every missing size through one
 * decode pass into a PreviewShrinker, then write back whatever remember allows.
 * load_oriented_image instead decodes a whole picture and applies its orientation, without using
 * the cache.
 */
#include "lumivane/media/preview.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "jpeg_stream.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/media/base64.h"
#include "lumivane/media/image_decode.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/raw_preview.h"
#include "preview_shrink.h"
#include "still_rows.h"
#include "video_preview.h"

namespace lumivane::media {

// Defined only beside the placeholder raw reader; absent (null) once raw files are really read.
[[gnu::weak]] bool raw_preview_is_placeholder();

namespace {

constexpr const char* kCacheTarget = "lumivane_media::preview_cache";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// The whole file; nothing when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from passing to programs started with exec.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit in 32 bits: "12a", "+5", "" and "4294967296" all give
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "width height SOURCE", single spaces, anything after the third piece ignored.
std::optional<std::tuple<std::uint32_t, std::uint32_t, PreviewSource>> parse_meta(std::string_view text) {
  std::array<std::string_view, 3> pieces;
  std::size_t start = 0;
  // The first two pieces must end at a space, and the third at a space or at the end. "640 480 S
  // x" gives "640", "480" and "S", while "640 480" fails, and a double space leaves an empty piece
  // that does not parse.
  for (std::size_t i = 0; i < 3; ++i) {
    if (start > text.size()) return std::nullopt;
    const auto space = text.find(' ', start);
    const auto end = i < 2 ? space : (space == std::string_view::npos ? text.size() : space);
    if (end == std::string_view::npos) return std::nullopt;
    pieces[i] = text.substr(start, end - start);
    start = end + 1;
  }
  const auto width = parse_u32(pieces[0]);
  const auto height = parse_u32(pieces[1]);
  const auto source = parse_preview_source(pieces[2]);
  if (!width || !height || !source) return std::nullopt;
  return std::tuple{*width, *height, *source};
}

std::optional<PreviewResult> read_cached(const std::filesystem::path& root, std::string_view key,
                                         PreviewSize size) {
  const auto jpg_path = preview_cache_path(root, key, size, "jpg");
  if (!jpg_path) return std::nullopt;
  // An empty or unreadable jpg, or a meta file that does not parse, falls through to the miss
  // file.
  if (auto jpg = read_whole(*jpg_path); jpg && !jpg->empty()) {
    // The path is present because the key has already passed the check for the jpg path.
    if (auto meta_text = read_whole(*preview_cache_path(root, key, size, "meta"))) {
      if (auto meta = parse_meta(trim(*meta_text))) {
        const auto [width, height, source] = *meta;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpg->data());
        return PreviewResult::ready(PreviewImage{encode_base64({bytes, jpg->size()}), width, height, source});
      }
    }
  }
  if (auto miss = read_whole(*preview_cache_path(root, key, size, "miss"))) {
    if (auto code = parse_preview_unavailable(trim(*miss))) return PreviewResult::unavailable(*code);
  }
  // Returning nothing means not cached, so the caller produces the preview.
  return std::nullopt;
}

// Writes `content` under a temporary name beside `target` and renames it into place, so a reader never sees a
// half-written file. The temporary stem ("<key>.<ext>") is never a key, so the prune removes leftovers.
std::error_code write_into_place(const std::filesystem::path& target, std::string_view content) {
  // mkstemp replaces the X's with a unique suffix and creates the file; the rename then replaces
  // any older file at target in one step.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return {errno, std::system_category()};
  std::size_t written = 0;
  std::error_code error;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = {errno, std::system_category()};
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !error) error = {errno, std::system_category()};
  // The file is renamed only after every byte is written and the close has succeeded; on any error
  // the temporary file is unlinked.
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = {errno, std::system_category()};
  if (error) ::unlink(temp.c_str());
  return error;
}

void write_cache(const std::filesystem::path& root, std::string_view key, PreviewSize size,
                 const PreviewResult& result) {
  const auto jpg_path = preview_cache_path(root, key, size, "jpg");
  if (!jpg_path) return;
  std::error_code error;
  // Creates the size folder and the two-character folder first; if that fails, nothing is written
  // and the failure is logged.
  std::filesystem::create_directories(jpg_path->parent_path(), error);
  if (!error) {
    if (result.is_ready()) {
      const PreviewImage& image = result.image();
      const std::vector<std::uint8_t> jpeg = decode_base64(image.jpeg_base64);
      // The jpg is written before the meta, and the meta only if the jpg succeeded, because
      // read_cached needs both.
      error = write_into_place(*jpg_path, {reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
      if (!error) {
        const std::string meta = std::to_string(image.width) + " " + std::to_string(image.height) + " " +
                                 std::string(preview_source_name(image.source));
        error = write_into_place(*preview_cache_path(root, key, size, "meta"), meta);
      }
    } else {
      error = write_into_place(*preview_cache_path(root, key, size, "miss"),
                               preview_unavailable_name(result.reason()));
    }
  }
  // A failed write is logged with only the error kind and is otherwise ignored; the caller still
  // gets its result.
  if (error) LV_LOG_WARN(kCacheTarget, "preview cache write failed", {"kind", core::io_error_kind(error)});
}

// What producing gave: the answers by size, and whether a failure may be remembered. A file that could not be
// read (an unplugged card, a video that is gone) is tried again next time instead.
struct Produced {
  std::vector<PreviewResult> results;
  bool cacheable = true;
};

Produced fail_all(std::size_t count, PreviewUnavailable code, bool cacheable) {
  // Every requested size gets the same reason.
  return Produced{std::vector<PreviewResult>(count, PreviewResult::unavailable(code)), cacheable};
}

Produced produce(const std::filesystem::path& source, core::AssetKind kind,
                 std::span<const PreviewSize> sizes, std::optional<std::uint16_t> orientation) {
  // One shrinker serves every requested size, so the source is decoded only once.
  PreviewShrinker shrinker(sizes);
  auto on_header = [&](const DecodedImage& header) { shrinker.begin(header); };
  auto on_row = [&](const std::uint8_t* row) { shrinker.push_row(row); };
  tl::expected<void, PreviewUnavailable> decoded;
  // Only raw files are marked Embedded; the other kinds keep Decoded.
  PreviewSource from = PreviewSource::Decoded;
  switch (kind) {
    case core::AssetKind::Image:
      decoded = decode_standard_rows(source, on_header, on_row);
      break;
    case core::AssetKind::RawImage: {
      from = PreviewSource::Embedded;
      auto jpeg = raw_preview(source);
      // Failures from the placeholder raw reader are returned uncacheable, so no miss file is
      // written for them.
      if (!jpeg && raw_preview_is_placeholder && raw_preview_is_placeholder()) {
        return fail_all(sizes.size(), jpeg.error(), false);
      }
      if (!jpeg) {
        decoded = tl::make_unexpected(jpeg.error());
      } else {
        decoded = stream_embedded_jpeg(*jpeg, on_header, on_row);
      }
      break;
    }
    case core::AssetKind::Video: {
      std::error_code error;
      // A video file that is gone gives an uncacheable failure, while a frame that cannot be
      // extracted or streamed is remembered.
      if (!std::filesystem::exists(source, error)) {
        return fail_all(sizes.size(), PreviewUnavailable::NotAStill, false);
      }
      auto frame = video_preview_frame(source);
      if (!frame || !stream_embedded_jpeg(*frame, on_header, on_row)) {
        return fail_all(sizes.size(), PreviewUnavailable::NotAStill, true);
      }
      // decoded was default-constructed and so holds a value, which sends a streamed video frame
      // on to the success path below.
      break;
    }
    case core::AssetKind::Audio:
    case core::AssetKind::Unknown:
      return fail_all(sizes.size(), PreviewUnavailable::NotAStill, true);
  }
  if (!decoded) {
    // Only Unreadable is tried again later; any other decode failure is remembered.
    return fail_all(sizes.size(), decoded.error(), decoded.error() != PreviewUnavailable::Unreadable);
  }
  Produced produced;
  for (PreviewSize size : sizes) {
    // Results follow the order of sizes, which get_previews relies on.
    produced.results.push_back(PreviewResult::ready(finish_preview(shrinker.take(size), orientation, from)));
  }
  return produced;
}

void remember(const std::filesystem::path& root, std::string_view key, PreviewSize size,
              const Produced& produced, const PreviewResult& result) {
  if (result.is_ready() || produced.cacheable) write_cache(root, key, size, result);
}

}  // namespace

std::optional<std::filesystem::path> preview_cache_path(const std::filesystem::path& cache_root,
                                                        std::string_view key, PreviewSize size,
                                                        std::string_view extension) {
  // A key must be at least 8 hex digits, in either case; otherwise there is no path, and nothing
  // is read or written. The key "ab12cd34ef" with extension "jpg" gives <root>/<size
  // folder>/ab/ab12cd34ef.jpg.
  if (key.size() < 8) return std::nullopt;
  for (char c : key) {
    if (!is_hex(c)) return std::nullopt;
  }
  std::string name(key);
  name += '.';
  name += extension;
  return cache_root / preview_size_folder(size) / std::string(key.substr(0, 2)) / name;
}

PreviewResult get_preview(const std::filesystem::path& cache_root, std::string_view key,
                          const std::filesystem::path& source, core::AssetKind kind, PreviewSize size,
                          std::optional<std::uint16_t> orientation) {
  if (auto cached = read_cached(cache_root, key, size)) return std::move(*cached);
  const PreviewSize sizes[] = {size};
  Produced produced = produce(source, kind, sizes, orientation);
  remember(cache_root, key, size, produced, produced.results[0]);
  return std::move(produced.results[0]);
}

PreviewPair get_previews(const std::filesystem::path& cache_root, std::string_view key,
                         const std::filesystem::path& source, core::AssetKind kind,
                         std::optional<std::uint16_t> orientation) {
  std::optional<PreviewResult> grid = read_cached(cache_root, key, PreviewSize::Grid);
  std::optional<PreviewResult> loupe = read_cached(cache_root, key, PreviewSize::Loupe);
  std::vector<PreviewSize> missing;
  if (!grid) missing.push_back(PreviewSize::Grid);
  if (!loupe) missing.push_back(PreviewSize::Loupe);
  // Only the sizes that are not cached are produced, both in one pass; missing[i] pairs with
  // results[i].
  if (!missing.empty()) {
    Produced produced = produce(source, kind, missing, orientation);
    for (std::size_t i = 0; i < missing.size(); ++i) {
      remember(cache_root, key, missing[i], produced, produced.results[i]);
      (missing[i] == PreviewSize::Grid ? grid : loupe) = std::move(produced.results[i]);
    }
  }
  // Both are set at this point, since each was either read from the cache or filled in the loop.
  return PreviewPair{std::move(*grid), std::move(*loupe)};
}

tl::expected<DecodedImage, PreviewUnavailable> load_oriented_image(const std::filesystem::path& path,
                                                                   core::AssetKind kind,
                                                                   std::optional<std::uint16_t> orientation) {
  tl::expected<DecodedImage, PreviewUnavailable> image;
  // Unlike produce, this decodes the whole picture in memory. Raw files use their embedded JPEG,
  // and every other kind gives NotAStill.
  if (kind == core::AssetKind::Image) {
    image = decode_standard_image(path);
  } else if (kind == core::AssetKind::RawImage) {
    auto jpeg = raw_preview(path);
    if (!jpeg) return tl::make_unexpected(jpeg.error());
    image = decode_embedded_jpeg(*jpeg);
  } else {
    return tl::make_unexpected(PreviewUnavailable::NotAStill);
  }
  if (!image) return image;
  return apply_orientation(std::move(*image), orientation);
}

}  // namespace lumivane::media
