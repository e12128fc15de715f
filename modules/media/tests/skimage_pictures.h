#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivane/media/image_decode.h"
#include "lumivane/media/image_signals.h"

namespace lumivane::media::testing {

// A sample picture of python3-skimage, which scripts/setup unpacks into build/test-data/skimage.
struct GreyPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline std::filesystem::path skimage_picture_path(const std::string& name) {
  return std::filesystem::path(LUMIVANE_SKIMAGE_DIR) / (name + ".png");
}

// The picture in grey as the analysis sees it (decoded, 8-bit RGB, rgb_to_luma); empty when it cannot be read.
inline GreyPicture load_skimage_grey(const std::string& name) {
  auto decoded = decode_standard_image(skimage_picture_path(name));
  if (!decoded) return {};
  const DecodedImage rgb = to_rgb8(*decoded);
  return {rgb_to_luma(rgb.pixels), rgb.width, rgb.height};
}

}  // namespace lumivane::media::testing
