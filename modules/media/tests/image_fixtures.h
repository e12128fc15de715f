/*
 * Builds small pictures in memory and writes them to disk with libpng, libtiff and the project's
 * JPEG encoder, so that decoders are tested against files made by the real libraries. rgb_image
 * fills an 8-bit RGB DecodedImage from a colour function, pattern_image supplies a busy default,
 * and pixel reads one colour back as 0xRRGGBB. The writers throw std::runtime_error when a file
 * cannot be opened or encoding fails. Callers must pass sample buffers that hold at least height
 * rows in the layout each writer expects.
 */
#pragma once

// Small pictures written at test time with the image libraries themselves.

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/preview_records.h"

namespace lumivane::media::fixtures {

// An 8-bit RGB picture whose pixel (x, y) is `colour(x, y)` as 0xRRGGBB.
inline DecodedImage rgb_image(std::uint32_t width, std::uint32_t height,
                              const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour) {
  DecodedImage image{width, height, PixelLayout::Rgb, SampleType::U8, {}};
  // Widening to size_t before multiplying keeps large widths times heights from wrapping in 32
  // bits.
  image.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      // Row-major, 3 bytes per pixel. For example, (2, 1) in a 4-wide picture starts at byte (1 *
      // 4 + 2) * 3 = 18.
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 3;
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  }
  return image;
}

// A smooth, busy pattern: gradients with a checker, so every filter tap matters.
inline DecodedImage pattern_image(std::uint32_t width, std::uint32_t height) {
  return rgb_image(width, height, [](std::uint32_t x, std::uint32_t y) {
    // Red ramps diagonally and wraps at 256. Green alternates 20 and 220 in 5x5 cells. Blue is the
    // wrapped product x * y.
    const std::uint32_t r = (x * 7 + y * 3) & 0xFF;
    const std::uint32_t g = ((x / 5 + y / 5) % 2) * 200 + 20;
    const std::uint32_t b = (x * y) & 0xFF;
    return (r << 16) | (g << 8) | b;
  });
}

inline std::vector<std::uint8_t> jpeg_bytes(const DecodedImage& image, std::uint8_t quality = 90) {
  std::vector<std::uint8_t> out;
  // Throwing means a test cannot go on with an empty buffer.
  if (!encode_jpeg(out, quality, image)) throw std::runtime_error("encode failed");
  return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // Creates missing parent folders so fixtures can go into subdirectories.
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write fixture");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// PNG of any colour type; `samples` holds the rows as PNG stores them (16-bit big-endian).
inline void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      int color_type, int bit_depth, const std::vector<std::uint8_t>& samples,
                      const std::vector<png_color>& palette = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write png");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE is set only when a palette is given, and palette colour types need one.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  // Row size is taken from the header. For example, two 16-bit RGB pixels give 12 bytes, and row y
  // starts at 12 * y.
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(samples.data() + row_bytes * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Contiguous single-strip TIFF; `samples` in the machine's byte order.
inline void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::uint16_t spp, std::uint16_t bps, std::uint16_t sample_format,
                       std::uint16_t photometric, const std::vector<std::uint8_t>& samples) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) throw std::runtime_error("cannot write tiff");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds every row.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // With 2 or 4 samples per pixel, the last sample is declared unassociated alpha. With 1 or 3
  // samples there is no extra sample.
  if (spp == 4 || spp == 2) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // bps / 8 assumes whole-byte samples. For example, 2 pixels * 3 samples * 2 bytes = 12 bytes per
  // row.
  const std::size_t row_bytes = std::size_t{width} * spp * (bps / 8);
  for (std::uint32_t y = 0; y < height; ++y) {
    TIFFWriteScanline(tif, const_cast<std::uint8_t*>(samples.data() + row_bytes * y), y, 0);
  }
  TIFFClose(tif);
}

// The pixel (x, y) of an 8-bit RGB picture as 0xRRGGBB.
inline std::uint32_t pixel(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
  // Assumes an 8-bit RGB buffer of 3 bytes per pixel and does no bounds check on x or y.
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

}  // namespace lumivane::media::fixtures
