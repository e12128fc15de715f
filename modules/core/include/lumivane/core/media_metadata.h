#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/core/identifier.h"

namespace lumivane::core {

// The first video stream of a probed file. JSON keys in order: codec, width, height, frameRate, pixelFormat.
struct VideoStreamInfo {
  std::optional<std::string> codec;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> frame_rate;
  std::optional<std::string> pixel_format;

  friend bool operator==(const VideoStreamInfo&, const VideoStreamInfo&) = default;
};

// What the media prober found in a video or audio file.
// JSON keys in order: container, durationSeconds, video, audioStreamCount.
struct MediaMetadata {
  std::optional<std::string> container;
  std::optional<double> duration_seconds;
  std::optional<VideoStreamInfo> video;
  std::uint32_t audio_stream_count = 0;

  friend bool operator==(const MediaMetadata&, const MediaMetadata&) = default;
};

// The capture facts of a still. JSON keys in order: pixelWidth, pixelHeight, capturedAt, capturedAtHasOffset,
// cameraMake, cameraModel, lensModel, iso, exposureSeconds, fNumber, focalLengthMm, orientation.
struct StillMetadata {
  std::optional<std::uint32_t> pixel_width;
  std::optional<std::uint32_t> pixel_height;
  std::optional<std::string> captured_at;
  bool captured_at_has_offset = false;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
  std::optional<std::string> lens_model;
  std::optional<std::uint32_t> iso;
  std::optional<double> exposure_seconds;
  std::optional<double> f_number;
  std::optional<double> focal_length_mm;
  std::optional<std::uint16_t> orientation;

  friend bool operator==(const StillMetadata&, const StillMetadata&) = default;
};

// JSON values with every key present in order; absent values and non-finite floats are null.
nlohmann::ordered_json video_stream_info_to_json(const VideoStreamInfo& info);
nlohmann::ordered_json media_metadata_to_json(const MediaMetadata& metadata);
nlohmann::ordered_json still_metadata_to_json(const StillMetadata& metadata);

// Reading a JSON value: an object (unknown keys skipped, missing optional keys absent) or an array of the
// values in key order. Any wrong form gives no value.
std::optional<VideoStreamInfo> video_stream_info_from_json(const nlohmann::ordered_json& value);
std::optional<MediaMetadata> media_metadata_from_json(const nlohmann::ordered_json& value);
std::optional<StillMetadata> still_metadata_from_json(const nlohmann::ordered_json& value);

// Compact JSON text as stored in the `metadata` / `still` columns and sent to the page. The error side
// carries an English description of an encoding failure.
tl::expected<std::string, std::string> write_media_metadata(const MediaMetadata& metadata);
tl::expected<std::string, std::string> write_still_metadata(const StillMetadata& metadata);

// Readers of stored column text. They never fail: NULL (nullopt) and text that does not read as the
// record both give no value; a key given twice or trailing text is unreadable.
std::optional<MediaMetadata> deserialize_media_metadata(const std::optional<std::string>& text);
std::optional<StillMetadata> deserialize_still_metadata(const std::optional<std::string>& text);
// Reads the `video` member's text; JSON null means "no video stream" and gives no value as well.
std::optional<VideoStreamInfo> deserialize_video_stream_info(const std::optional<std::string>& text);

// An absent text and a text that is not a UUID both give no identifier.
std::optional<Identifier> parse_optional_id(const std::optional<std::string>& text);

// True when every optional field is absent and captured_at_has_offset is false.
bool is_empty_metadata(const StillMetadata& metadata);

}  // namespace lumivane::core
