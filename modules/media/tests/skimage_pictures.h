#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// The picture in grey as the analysis sees it (RGB, then rgb_to_luma); empty when it cannot be read.
inline GreyPicture load_skimage_grey(const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string path = skimage_picture_path(name).string();
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return {rgb_to_luma(rgb), image.width, image.height};
}

}  // namespace lumivane::media::testing
