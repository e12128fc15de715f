#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace lumivane::core {

// The kind of a catalogued file, decided by its extension alone. Image and RawImage are the still kinds;
// Video and Audio are read by the media prober.
enum class AssetKind { Image, RawImage, Video, Audio, Unknown };

// Extensions after ASCII lower-casing. Every entry has three or four characters.
inline constexpr std::array<std::string_view, 8> kImageExtensions{"jpg",  "jpeg", "png", "webp",
                                                                  "heic", "heif", "tif", "tiff"};
inline constexpr std::array<std::string_view, 9> kRawImageExtensions{"cr2", "cr3", "nef", "arw", "orf",
                                                                     "raf", "dng", "rw2", "raw"};
// Cinema raw video (braw, r3d) is video, not a raw still.
inline constexpr std::array<std::string_view, 15> kVideoExtensions{"mp4",  "mov",  "mxf",  "avi",  "mkv",
                                                                   "m4v",  "braw", "r3d",  "webm", "mts",
                                                                   "m2ts", "mpg",  "mpeg", "wmv",  "3gp"};
inline constexpr std::array<std::string_view, 7> kAudioExtensions{"wav", "aif", "aiff", "mp3",
                                                                  "aac", "m4a", "flac"};

// The kind of a file from the extension of the path's last component (text after its last '.').
// A name like ".jpg" or ".." has no extension. Never fails: anything unrecognised is Unknown.
AssetKind asset_kind_for_path(const std::filesystem::path& path);

// The kind of an extension given without its dot; ASCII letters are compared case-insensitively.
AssetKind asset_kind_for_extension(std::string_view extension);

// The stored text: "IMAGE", "RAW_IMAGE", "VIDEO", "AUDIO", "UNKNOWN".
std::string_view asset_kind_name(AssetKind kind);

// Case-sensitive reading of the stored text; anything else is Unknown.
AssetKind parse_asset_kind(std::string_view text);

// Image or RawImage.
bool is_still_kind(AssetKind kind);

}  // namespace lumivane::core
