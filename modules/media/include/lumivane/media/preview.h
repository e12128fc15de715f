#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/core/asset_kind.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::media {

// The preview of one file at one size, from the cache under `cache_root` when it holds one for `key` (the
// file's content hash), otherwise produced from the file and stored there. Stills are decoded (raw files:
// their embedded JPEG), videos give their frame at 1 s, audio and unknown kinds NOT_A_STILL. The picture is
// shrunk to the size's box, turned upright by the EXIF `orientation` and encoded as JPEG at quality 82. Never
// fails; blocking; takes no lock and may run on many threads at once.
PreviewResult get_preview(const std::filesystem::path& cache_root, std::string_view key,
                          const std::filesystem::path& source, core::AssetKind kind, PreviewSize size,
                          std::optional<std::uint16_t> orientation);

struct PreviewPair {
  PreviewResult grid;
  PreviewResult loupe;
};

// Both sizes from at most one decode of the file; each answer and each cache file is byte for byte what
// get_preview gives for that size.
PreviewPair get_previews(const std::filesystem::path& cache_root, std::string_view key,
                         const std::filesystem::path& source, core::AssetKind kind,
                         std::optional<std::uint16_t> orientation);

// root / "grid"|"loupe" / first two characters of the key / key "." extension. Nothing for a key shorter than
// 8 characters or holding anything but 0-9, a-f, A-F: such a key is never cached.
std::optional<std::filesystem::path> preview_cache_path(const std::filesystem::path& cache_root,
                                                        std::string_view key, PreviewSize size,
                                                        std::string_view extension);

// Shrinks to the size's box, applies the orientation and encodes at quality 82. An encoder failure gives an
// empty jpeg_base64 with the computed size.
PreviewImage encode_preview_jpeg(const DecodedImage& image, PreviewSize size,
                                 std::optional<std::uint16_t> orientation, PreviewSource source);

// Turns the stored picture upright by its EXIF orientation (2-8; anything else leaves it unchanged).
DecodedImage apply_orientation(DecodedImage image, std::optional<std::uint16_t> orientation);

// The full-size picture of a still with its orientation applied: IMAGE decoded, RAW_IMAGE its embedded JPEG
// (UNDECODABLE when that does not decode); other kinds NOT_A_STILL.
tl::expected<DecodedImage, PreviewUnavailable> load_oriented_image(const std::filesystem::path& path,
                                                                   core::AssetKind kind,
                                                                   std::optional<std::uint16_t> orientation);

}  // namespace lumivane::media
