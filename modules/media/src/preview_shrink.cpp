/*
 * Turns decoded rows into preview pictures in a single pass, then makes them upright and
 * JPEG-encodes them. PreviewShrinker needs begin to be called first, then one push_row for each
 * source row, then take for each requested size. Sizes whose box already holds the image copy rows
 * converted to 8-bit RGB, while the other sizes share one float row per source row that feeds
 * their own TriangleResampler. finish_preview applies the orientation and encodes to base64, and
 * encode_preview_jpeg runs this whole path for one in-memory image. apply_orientation remaps
 * pixels for orientation values 2 to 8 and swaps the dimensions for 5 to 8.
 */
#include "preview_shrink.h"

#include <cstring>

#include "lumivane/media/base64.h"
#include "lumivane/media/jpeg_codec.h"
#include "lumivane/media/preview.h"
#include "pixel_rows.h"

namespace lumivane::media {

PreviewShrinker::PreviewShrinker(std::span<const PreviewSize> sizes) {
  // Each target starts without a resampler and with an empty kept image; begin decides which of
  // the two it will use.
  for (PreviewSize size : sizes) targets_.push_back(Target{size, std::nullopt, {}});
}

void PreviewShrinker::begin(const DecodedImage& header) {
  // Only the dimensions and pixel format are kept, with no pixels; push_row needs them to
  // interpret each incoming row.
  header_ = DecodedImage{header.width, header.height, header.layout, header.sample, {}};
  rows_seen_ = 0;
  bool any_resampler = false;
  for (Target& target : targets_) {
    const auto [w, h] = fit_in_box(header.width, header.height, preview_box(target.size));
    // An exact fit needs no resampling, so the full-size 8-bit buffer is allocated up front and
    // filled row by row.
    if (w == header.width && h == header.height) {
      target.resampler.reset();
      target.kept = DecodedImage{w, h, PixelLayout::Rgb, SampleType::U8, {}};
      target.kept.pixels.resize(target.kept.row_bytes() * h);
    } else {
      target.resampler.emplace(header.width, header.height, w, h);
      any_resampler = true;
    }
  }
  // The float row is allocated only when some target resamples. It is converted once per source
  // row and shared by every resampler; when it is empty, push_row skips the float conversion.
  float_row_.assign(any_resampler ? std::size_t{header.width} * 3 : 0, 0.0f);
}

void PreviewShrinker::push_row(const std::uint8_t* row) {
  // Rows beyond the header height are ignored, which keeps writes into kept within its buffer.
  if (rows_seen_ >= header_.height) return;
  if (!float_row_.empty()) row_to_float_rgb(header_, row, float_row_.data());
  for (Target& target : targets_) {
    if (target.resampler) {
      target.resampler->push_row(float_row_);
    } else {
      row_to_rgb8(header_, row, target.kept.pixels.data() + target.kept.row_bytes() * rows_seen_);
    }
  }
  ++rows_seen_;
}

DecodedImage PreviewShrinker::take(PreviewSize size) {
  for (Target& target : targets_) {
    if (target.size != size) continue;
    // A resampling target returns its finished output, and a fitting target hands over its kept
    // pixels; a size that was not given to the constructor yields a default image.
    return target.resampler ? target.resampler->finish() : std::move(target.kept);
  }
  return {};
}

PreviewImage finish_preview(DecodedImage shrunk, std::optional<std::uint16_t> orientation,
                            PreviewSource source) {
  DecodedImage upright = apply_orientation(std::move(shrunk), orientation);
  PreviewImage image{{}, upright.width, upright.height, source};
  std::vector<std::uint8_t> jpeg;
  // If encoding fails, jpeg_base64 stays empty while width, height and source are still filled in.
  if (encode_jpeg(jpeg, kPreviewJpegQuality, upright)) image.jpeg_base64 = encode_base64(jpeg);
  return image;
}

PreviewImage encode_preview_jpeg(const DecodedImage& image, PreviewSize size,
                                 std::optional<std::uint16_t> orientation, PreviewSource source) {
  // A single-size shrinker sends one image through the same path that a shared two-size decode
  // uses, so both produce the same bytes.
  const PreviewSize sizes[] = {size};
  PreviewShrinker shrinker(sizes);
  shrinker.begin(image);
  for (std::uint32_t y = 0; y < image.height; ++y) shrinker.push_row(image.row(y));
  return finish_preview(shrinker.take(size), orientation, source);
}

DecodedImage apply_orientation(DecodedImage image, std::optional<std::uint16_t> orientation) {
  // A missing orientation counts as 1, and any value outside 2..8 returns the image untouched.
  const int o = orientation.value_or(1);
  if (o < 2 || o > 8) return image;
  const std::size_t pixel = channel_count(image.layout) * sample_bytes(image.sample);
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  // Orientations 5 to 8 transpose the image. For example, a 4x2 image with o = 6 becomes 2x4, and
  // out(0,0) reads the source at (0, 1), its bottom-left pixel, which is a clockwise quarter turn.
  const bool swap = o >= 5;
  DecodedImage out{swap ? h : w, swap ? w : h, image.layout, image.sample, {}};
  out.pixels.resize(image.pixels.size());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.pixels.data() + out.row_bytes() * y;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x, sy = y;
      switch (o) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      // Copies whole pixels byte for byte, so the remap works for every layout and sample type.
      std::memcpy(dst + std::size_t{x} * pixel, image.row(sy) + std::size_t{sx} * pixel, pixel);
    }
  }
  return out;
}

}  // namespace lumivane::media
