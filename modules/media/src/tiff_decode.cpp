/*
 * Decodes a TIFF from an open descriptor into a DecodedImage through libtiff. Strip-stored grey or
 * RGB pictures with 8- or 16-bit unsigned or 32-bit float samples are read row by row at their own
 * depth, and float grey is widened to RGB. Every other layout goes through libtiff's 8-bit RGBA
 * conversion. libtiff's first error text is collected through the error handler and becomes the
 * failure message; warnings are dropped. Single allocations and the output size are both held to
 * kMaxPictureBytes.
 */
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "still_rows.h"

namespace lumivane::media {

namespace {

// Keeps only the first error text, cut to 511 characters by vsnprintf; returning non-zero tells
// libtiff the message was handled.
int on_message(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *message = text;
  }
  return 1;
}

int ignore_message(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Deleter for the handle; TIFFClose also closes the duplicated descriptor the handle was opened
// on.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Rows of the layouts that are kept as they are: contiguous strips of 8/16-bit unsigned or 32-bit float grey
// or RGB, with or without alpha.
std::optional<DecodedImage> plain_layout(TIFF* tif, std::uint32_t width, std::uint32_t height) {
  std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Photometric is read without a default, so a file lacking it takes the RGBA conversion path.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
  // Tiled and separate-plane pictures are not read by scanline here, so they also take the
  // conversion path.
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return std::nullopt;
  // The answer carries only size and layout; pixels stay empty until they are read.
  DecodedImage image{width, height, PixelLayout::Rgb, SampleType::U8, {}};
  if (format == SAMPLEFORMAT_UINT && bps == 8) {
    image.sample = SampleType::U8;
  } else if (format == SAMPLEFORMAT_UINT && bps == 16) {
    image.sample = SampleType::U16;
  } else if (format == SAMPLEFORMAT_IEEEFP && bps == 32) {
    image.sample = SampleType::F32;
  } else {
    return std::nullopt;
  }
  if (photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2)) {
    image.layout = spp == 1 ? PixelLayout::Gray : PixelLayout::GrayAlpha;
  } else if (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)) {
    image.layout = spp == 3 ? PixelLayout::Rgb : PixelLayout::Rgba;
  } else {
    return std::nullopt;
  }
  return image;
}

// Float samples come only as RGB or RGBA: grey is repeated into three channels.
DecodedImage float_grey_to_rgb(const DecodedImage& grey) {
  const bool alpha = grey.layout == PixelLayout::GrayAlpha;
  DecodedImage out{
      grey.width, grey.height, alpha ? PixelLayout::Rgba : PixelLayout::Rgb, SampleType::F32, {}};
  out.pixels.resize(out.row_bytes() * out.height);
  const std::size_t in_channels = alpha ? 2 : 1;
  const std::size_t out_channels = alpha ? 4 : 3;
  const std::size_t pixels = std::size_t{grey.width} * grey.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Each float sample is 4 bytes, so one grey pixel is 4 or 8 bytes in and 12 or 16 bytes out.
    // Its grey value is copied to R, G and B, and its alpha to the fourth channel.
    const std::uint8_t* src = grey.pixels.data() + i * in_channels * 4;
    std::uint8_t* dst = out.pixels.data() + i * out_channels * 4;
    for (int c = 0; c < 3; ++c) std::memcpy(dst + c * 4, src, 4);
    if (alpha) std::memcpy(dst + 12, src + 4, 4);
  }
  return out;
}

}  // namespace

tl::expected<DecodedImage, std::string> decode_tiff_fd(int fd) {
  // Reading always starts at the file start, whatever the descriptor's current position.
  if (::lseek(fd, 0, SEEK_SET) != 0) return tl::make_unexpected(std::string("seek failed"));
  // Declared before the handle so it outlives it; the error handler can write into it until
  // TIFFClose runs.
  std::string message;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPictureBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_message, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_message, nullptr);
  // "m": read through read(2), never a memory map. The descriptor stays ours: libtiff's close would close it,
  // so it gets a duplicate.
  const int own = ::dup(fd);
  std::unique_ptr<TIFF, TiffCloser> tif(own >= 0 ? TIFFFdOpenExt(own, "image", "rm", options) : nullptr);
  TIFFOpenOptionsFree(options);
  if (!tif) {
    if (own >= 0) ::close(own);
    return tl::make_unexpected(message.empty() ? std::string("not a readable tiff") : message);
  }
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  // Without both sizes there is no picture to read.
  if (width == 0 || height == 0) return tl::make_unexpected(std::string("tiff without a picture size"));

  if (auto plain = plain_layout(tif.get(), width, height)) {
    DecodedImage image = std::move(*plain);
    const std::uint64_t bytes = std::uint64_t{image.row_bytes()} * height;
    if (bytes > kMaxPictureBytes) return tl::make_unexpected(std::string("picture over 512 MiB"));
    // Each scanline is read straight into one row, so libtiff's scanline size must equal the row
    // size exactly.
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif.get())) != image.row_bytes()) {
      return tl::make_unexpected(std::string("unexpected tiff row size"));
    }
    image.pixels.resize(bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif.get(), image.pixels.data() + image.row_bytes() * y, y, 0) < 0) {
        return tl::make_unexpected(message.empty() ? std::string("tiff read failed") : message);
      }
    }
    if (image.sample == SampleType::F32 &&
        (image.layout == PixelLayout::Gray || image.layout == PixelLayout::GrayAlpha)) {
      return float_grey_to_rgb(image);
    }
    return image;
  }

  // Everything else (palette, tiles, YCbCr, CMYK, 1-bit...) through libtiff's own 8-bit RGBA conversion.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (bytes > kMaxPictureBytes) return tl::make_unexpected(std::string("picture over 512 MiB"));
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // ORIENTATION_TOPLEFT makes row 0 the top row whatever the file's orientation tag says.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return tl::make_unexpected(message.empty() ? std::string("tiff read failed") : message);
  }
  DecodedImage image{width, height, PixelLayout::Rgba, SampleType::U8, {}};
  image.pixels.resize(bytes);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    // libtiff packs each pixel into one 32-bit word; the TIFFGet macros split it into R, G, B and
    // A bytes.
    const std::uint32_t p = raster[i];
    image.pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(p));
    image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  return image;
}

}  // namespace lumivane::media
