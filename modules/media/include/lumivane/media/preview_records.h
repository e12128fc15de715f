#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumivane::media {

// The size a preview is asked for. GRID fits a 320-pixel box (tiles), LOUPE a 1600-pixel box (large view).
enum class PreviewSize : std::uint8_t { Grid = 0, Loupe = 1 };

// Where a ready preview came from: the JPEG a raw file carries, or a decode of the picture (or video frame).
enum class PreviewSource : std::uint8_t { Embedded = 0, Decoded = 1 };

// Why a file has no preview. The numbers are stable.
enum class PreviewUnavailable : std::uint8_t {
  NoEmbeddedPreview = 0,
  Undecodable = 1,
  Unreadable = 2,
  NotAStill = 3,
};

// "GRID", "LOUPE".
std::string_view preview_size_name(PreviewSize size);
// Exact, case-sensitive: "grid" is not a size.
std::optional<PreviewSize> parse_preview_size(std::string_view text);
// 320 for GRID, 1600 for LOUPE.
std::uint32_t preview_box(PreviewSize size);
// The cache folder: "grid", "loupe".
std::string_view preview_size_folder(PreviewSize size);

// "EMBEDDED", "DECODED".
std::string_view preview_source_name(PreviewSource source);
std::optional<PreviewSource> parse_preview_source(std::string_view text);

// "NO_EMBEDDED_PREVIEW", "UNDECODABLE", "UNREADABLE", "NOT_A_STILL".
std::string_view preview_unavailable_name(PreviewUnavailable code);
std::optional<PreviewUnavailable> parse_preview_unavailable(std::string_view text);

// A ready preview: the whole JPEG file as standard base64 and its size in pixels.
struct PreviewImage {
  std::string jpeg_base64;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PreviewSource source = PreviewSource::Decoded;

  friend bool operator==(const PreviewImage&, const PreviewImage&) = default;
};

// The answer of a preview request: READY with a picture or UNAVAILABLE with a reason. Never an error.
struct PreviewResult {
  std::variant<PreviewImage, PreviewUnavailable> value;

  static PreviewResult ready(PreviewImage image) { return PreviewResult{std::move(image)}; }
  static PreviewResult unavailable(PreviewUnavailable code) { return PreviewResult{code}; }

  bool is_ready() const { return std::holds_alternative<PreviewImage>(value); }
  // Only when is_ready().
  const PreviewImage& image() const { return std::get<PreviewImage>(value); }
  // Only when !is_ready().
  PreviewUnavailable reason() const { return std::get<PreviewUnavailable>(value); }

  friend bool operator==(const PreviewResult&, const PreviewResult&) = default;
};

// {"state":"READY","value":{"jpegBase64":..,"width":..,"height":..,"source":..}} or
// {"state":"UNAVAILABLE","value":"UNREADABLE"}.
nlohmann::ordered_json preview_result_to_json(const PreviewResult& result);
// The same as compact text (through core::write_json).
std::string write_preview_result(const PreviewResult& result);

// The sample layouts a decoder may hand out.
enum class PixelLayout : std::uint8_t { Gray, GrayAlpha, Rgb, Rgba };
enum class SampleType : std::uint8_t { U8, U16, F32 };

std::size_t channel_count(PixelLayout layout);
std::size_t sample_bytes(SampleType type);

// A decoded picture: rows top to bottom without padding, channels interleaved, samples in the machine's byte
// order (16-bit: 0..65535; float: 0..1 nominal). Float samples come only with Rgb or Rgba.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb;
  SampleType sample = SampleType::U8;
  std::vector<std::uint8_t> pixels;

  std::size_t row_bytes() const { return std::size_t{width} * channel_count(layout) * sample_bytes(sample); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + row_bytes() * y; }

  friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

// The picture as 8-bit RGB: 16-bit samples rounded to 8 bits, float samples clamped to 0..1 and scaled, grey
// repeated into the three channels, alpha dropped (not composited).
DecodedImage to_rgb8(const DecodedImage& image);

}  // namespace lumivane::media
