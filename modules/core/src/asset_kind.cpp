/*
 * Classifies a file by its extension and converts AssetKind to and from the upper-case names used
 * in storage. asset_kind_for_path reduces a path to the extension of its last component and passes
 * it to asset_kind_for_extension. That function lower-cases ASCII letters and checks the four
 * extension lists in a fixed order, so an extension listed twice takes the first kind.
 */
#include "lumivane/core/asset_kind.h"

#include <algorithm>
#include <string>

#include "lumivane/core/utf8.h"

namespace lumivane::core {

namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

AssetKind asset_kind_for_extension(std::string_view extension) {
  // Only extensions of 3 or 4 bytes are looked up; shorter or longer ones, including the empty
  // text after a trailing dot, are Unknown.
  if (extension.size() < 3 || extension.size() > 4) return AssetKind::Unknown;
  if (!is_valid_utf8(extension)) return AssetKind::Unknown;
  std::string lower(extension);
  for (char& c : lower) {
    // Only ASCII letters are folded, so "JPG" matches as "jpg" while non-ASCII bytes stay as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (listed(kImageExtensions, lower)) return AssetKind::Image;
  if (listed(kRawImageExtensions, lower)) return AssetKind::RawImage;
  if (listed(kVideoExtensions, lower)) return AssetKind::Video;
  if (listed(kAudioExtensions, lower)) return AssetKind::Audio;
  return AssetKind::Unknown;
}

AssetKind asset_kind_for_path(const std::filesystem::path& path) {
  // Separators are matched as '/' in the native text. Example: "/a/b/IMG.JPG/" loses its trailing
  // slash, keeps "IMG.JPG", and looks up "JPG" as "jpg". "/" itself stays "/" and becomes empty,
  // so it is Unknown.
  std::string_view name = path.native();
  // The last component: trailing separators do not start a new (empty) component.
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "..") return AssetKind::Unknown;
  const auto dot = name.rfind('.');
  // No dot, or only a leading one (".jpg" is a hidden name, not an extension).
  if (dot == std::string_view::npos || dot == 0) return AssetKind::Unknown;
  return asset_kind_for_extension(name.substr(dot + 1));
}

std::string_view asset_kind_name(AssetKind kind) {
  switch (kind) {
    case AssetKind::Image:
      return "IMAGE";
    case AssetKind::RawImage:
      return "RAW_IMAGE";
    case AssetKind::Video:
      return "VIDEO";
    case AssetKind::Audio:
      return "AUDIO";
    case AssetKind::Unknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

// Case-sensitive inverse of asset_kind_name. "UNKNOWN" and any unlisted text both read as Unknown.
AssetKind parse_asset_kind(std::string_view text) {
  if (text == "IMAGE") return AssetKind::Image;
  if (text == "RAW_IMAGE") return AssetKind::RawImage;
  if (text == "VIDEO") return AssetKind::Video;
  if (text == "AUDIO") return AssetKind::Audio;
  return AssetKind::Unknown;
}

bool is_still_kind(AssetKind kind) {
  return kind == AssetKind::Image || kind == AssetKind::RawImage;
}

}  // namespace lumivane::core
