/*
 * Converts preview enums to and from their wire spellings, serialises a preview result to JSON,
 * and turns decoded pixel rows of any layout and sample type into 8-bit or float RGB. Each parse
 * function accepts exactly the text its matching name function returns and yields nullopt for
 * anything else. Row conversion runs in two stages: an outer each_rgb_sample picks the sample type
 * once per row, and an inner one walks the pixels, handing every RGB sample to a ToByte or ToFloat
 * functor that scales it into the 0..255 range. to_rgb8 repeats the row conversion over a whole
 * image.
 */
#include "lumivane/media/preview_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "lumivane/core/json_writer.h"
#include "pixel_rows.h"

namespace lumivane::media {

namespace {

// Lists every unavailable code so that parse_preview_unavailable can match by name; a code missing
// from this list can still be written but is never parsed back.
constexpr std::array<PreviewUnavailable, 4> kCodes{
    PreviewUnavailable::NoEmbeddedPreview, PreviewUnavailable::Undecodable, PreviewUnavailable::Unreadable,
    PreviewUnavailable::NotAStill};

std::uint8_t to_u8(float v) {
  // Clamping first and adding 0.5 before truncation rounds to nearest: 127.6 becomes 128, -3
  // becomes 0, and 300 clamps to 255, which stays 255 because 255.5 truncates.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

std::string_view preview_size_name(PreviewSize size) {
  // Any value other than Grid is named LOUPE, and preview_box and preview_size_folder treat such a
  // value the same way.
  return size == PreviewSize::Grid ? "GRID" : "LOUPE";
}

std::optional<PreviewSize> parse_preview_size(std::string_view text) {
  if (text == "GRID") return PreviewSize::Grid;
  if (text == "LOUPE") return PreviewSize::Loupe;
  return std::nullopt;
}

std::uint32_t preview_box(PreviewSize size) {
  return size == PreviewSize::Grid ? 320 : 1600;
}

std::string_view preview_size_folder(PreviewSize size) {
  return size == PreviewSize::Grid ? "grid" : "loupe";
}

std::string_view preview_source_name(PreviewSource source) {
  return source == PreviewSource::Embedded ? "EMBEDDED" : "DECODED";
}

std::optional<PreviewSource> parse_preview_source(std::string_view text) {
  if (text == "EMBEDDED") return PreviewSource::Embedded;
  if (text == "DECODED") return PreviewSource::Decoded;
  return std::nullopt;
}

std::string_view preview_unavailable_name(PreviewUnavailable code) {
  switch (code) {
    case PreviewUnavailable::NoEmbeddedPreview:
      return "NO_EMBEDDED_PREVIEW";
    case PreviewUnavailable::Undecodable:
      return "UNDECODABLE";
    case PreviewUnavailable::Unreadable:
      return "UNREADABLE";
    case PreviewUnavailable::NotAStill:
      return "NOT_A_STILL";
  }
  // Reached only for a value outside the listed enumerators, such as one produced by a cast.
  return "UNDECODABLE";
}

std::optional<PreviewUnavailable> parse_preview_unavailable(std::string_view text) {
  for (PreviewUnavailable code : kCodes) {
    if (preview_unavailable_name(code) == text) return code;
  }
  return std::nullopt;
}

// The result is {"state":"READY","value":{...}} or {"state":"UNAVAILABLE","value":"<code name>"};
// ordered_json keeps insertion order, so state is always written before value and the image keys
// keep this order.
nlohmann::ordered_json preview_result_to_json(const PreviewResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (result.is_ready()) {
    const PreviewImage& image = result.image();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["jpegBase64"] = image.jpeg_base64;
    value["width"] = image.width;
    value["height"] = image.height;
    value["source"] = std::string(preview_source_name(image.source));
    out["state"] = "READY";
    out["value"] = std::move(value);
  } else {
    out["state"] = "UNAVAILABLE";
    out["value"] = std::string(preview_unavailable_name(result.reason()));
  }
  return out;
}

std::string write_preview_result(const PreviewResult& result) {
  return core::write_json(preview_result_to_json(result));
}

std::size_t channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray:
      return 1;
    case PixelLayout::GrayAlpha:
      return 2;
    case PixelLayout::Rgb:
      return 3;
    case PixelLayout::Rgba:
      return 4;
  }
  // A layout outside the enumerators counts as three channels.
  return 3;
}

std::size_t sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::U8:
      return 1;
    case SampleType::U16:
      return 2;
    case SampleType::F32:
      return 4;
  }
  return 1;
}

namespace {

// Hands every RGB sample of a row to `put` (output index, sample as stored): grey repeated, alpha skipped.
// The layout is looked at once per row, not per sample.
template <typename Sample, typename Put>
void each_rgb_sample(const DecodedImage& image, const std::uint8_t* row, Put& put) {
  // Grey layouts read channel 0 for all three outputs, and alpha (channel 1 or 3) is never read;
  // for a GrayAlpha U16 pixel at x = 2, the read starts at byte 2*2*2 = 8 and fills outputs 6, 7
  // and 8.
  const std::size_t channels = channel_count(image.layout);
  const bool grey = image.layout == PixelLayout::Gray || image.layout == PixelLayout::GrayAlpha;
  for (std::uint32_t x = 0; x < image.width; ++x) {
    const std::uint8_t* pixel = row + std::size_t{x} * channels * sizeof(Sample);
    for (std::size_t c = 0; c < 3; ++c) {
      Sample value;
      // memcpy reads the sample without needing the row to be aligned for Sample.
      std::memcpy(&value, pixel + (grey ? 0 : c) * sizeof(Sample), sizeof(Sample));
      put(std::size_t{x} * 3 + c, value);
    }
  }
}

// Picks the sample width once per row; for a sample type outside the three cases nothing is
// written to the output.
template <typename Put>
void each_rgb_sample(const DecodedImage& image, const std::uint8_t* row, Put put) {
  switch (image.sample) {
    case SampleType::U8:
      each_rgb_sample<std::uint8_t>(image, row, put);
      break;
    case SampleType::U16:
      each_rgb_sample<std::uint16_t>(image, row, put);
      break;
    case SampleType::F32:
      each_rgb_sample<float>(image, row, put);
      break;
  }
}

struct ToByte {
  std::uint8_t* out;
  void operator()(std::size_t i, std::uint8_t v) const { out[i] = v; }
  void operator()(std::size_t i, std::uint16_t v) const {
    // Scales 0..65535 to 0..255 with rounding, since 32767 is about half the divisor: 65535 gives
    // 255, 257 gives 1 and 128 gives 0. The largest intermediate, 65535*255+32767, fits easily in
    // 32 bits.
    out[i] = static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
  }
  // Float samples are read as 0..1; NaN becomes 0, and to_u8 clamps everything else.
  void operator()(std::size_t i, float v) const { out[i] = std::isnan(v) ? 0 : to_u8(v * 255.0f); }
};

struct ToFloat {
  float* out;
  void operator()(std::size_t i, std::uint8_t v) const { out[i] = v; }
  // Dividing by 257 maps 65535 exactly to 255.0 while keeping the fraction for the resampler.
  void operator()(std::size_t i, std::uint16_t v) const { out[i] = static_cast<float>(v) / 257.0f; }
  void operator()(std::size_t i, float v) const {
    // Clamps to 0..1 before scaling, so HDR values above 1 saturate at 255 and NaN becomes 0.
    out[i] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f) * 255.0f;
  }
};

}  // namespace

void row_to_rgb8(const DecodedImage& image, const std::uint8_t* row, std::uint8_t* out) {
  each_rgb_sample(image, row, ToByte{out});
}

void row_to_float_rgb(const DecodedImage& image, const std::uint8_t* row, float* out) {
  each_rgb_sample(image, row, ToFloat{out});
}

// Already 8-bit RGB input is returned as a copy; anything else gets a fresh buffer sized from the
// new image's row_bytes and is converted row by row.
DecodedImage to_rgb8(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgb && image.sample == SampleType::U8) return image;
  DecodedImage out{image.width, image.height, PixelLayout::Rgb, SampleType::U8, {}};
  out.pixels.resize(out.row_bytes() * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    row_to_rgb8(image, image.row(y), out.pixels.data() + out.row_bytes() * y);
  }
  return out;
}

}  // namespace lumivane::media
