/*
 * Converts still, media and video stream metadata between records and JSON. Stored text goes
 * through parse_stored_json, which gives no value on a byte-order mark, a repeated key, nesting
 * past kMaxNesting or any parse error. The result is matched against a fixed field table by
 * read_record, which takes either an object or an array of exactly the table's length. Every
 * failure becomes an empty optional, so callers cannot tell malformed text from a mismatched
 * shape. Writing emits every key, with null for absent values, and write_record turns exceptions
 * into error text.
 */
#include "lumivane/core/media_metadata.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "lumivane/core/json_writer.h"

namespace lumivane::core {

namespace {

using Json = nlohmann::ordered_json;

// Deep nesting can only come from damaged or hostile text; the records themselves nest two levels.
constexpr int kMaxNesting = 128;

// Absent fields are written as explicit null, so every key always appears in the output.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json float_or_null(const std::optional<double>& value) {
  // Infinite and NaN values are written as null. Reading that null back gives an empty optional,
  // so such a value does not survive a round trip.
  return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

template <typename Int>
Json int_or_null(const std::optional<Int>& value) {
  // Keeps the integer type, so values come out as JSON integers rather than floats.
  return value ? Json(*value) : Json(nullptr);
}

// --- value readers: each answers false when the JSON value is not an accepted form ---

bool read_text(const Json& v, std::optional<std::string>& out) {
  // Null clears the field and counts as accepted; any other non-string value fails.
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_float(const Json& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

// Only integer JSON numbers count: 4000.0 and 4e3 are not integers, whatever their value.
bool read_unsigned(const Json& v, std::uint64_t max, std::uint64_t& out) {
  // Non-negative integers arrive as unsigned, signed ones are checked for sign, and the range
  // check runs last. With max 65535, both 70000 and -1 fail while 0 passes.
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    const auto signed_value = v.get<std::int64_t>();
    if (signed_value < 0) return false;
    out = static_cast<std::uint64_t>(signed_value);
  } else {
    return false;
  }
  return out <= max;
}

bool read_u32(const Json& v, std::uint32_t& out) {
  std::uint64_t value = 0;
  if (!read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), value)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

template <typename Int>
bool read_optional_uint(const Json& v, std::optional<Int>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::uint64_t value = 0;
  if (!read_unsigned(v, std::numeric_limits<Int>::max(), value)) return false;
  out = static_cast<Int>(value);
  return true;
}

bool read_bool(const Json& v, bool& out) {
  // Only true or false count; null is refused, so this field cannot be written as null.
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// --- records: a table of fields in key order serves both the object and the array form ---

template <typename Record>
struct Field {
  std::string_view key;
  bool required;
  bool (*read)(const Json&, Record&);
};

template <typename Record, std::size_t N>
std::optional<Record> read_record(const Json& value, const std::array<Field<Record>, N>& fields) {
  Record record{};
  if (value.is_array()) {
    // The array form needs exactly N elements, one per table entry in order, with null for absent
    // values. Required flags do not apply here, since every position is read.
    if (value.size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      if (!fields[i].read(value[i], record)) return std::nullopt;
    }
    return record;
  }
  if (!value.is_object()) return std::nullopt;
  std::array<bool, N> seen{};
  // Unknown keys are skipped. The first reader that fails ends the read with no record.
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].key != key) continue;
      if (!fields[i].read(member, record)) return std::nullopt;
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return std::nullopt;
  }
  return record;
}

// Only width and height are required in the object form; missing optional keys leave empty
// optionals.
const std::array<Field<VideoStreamInfo>, 5> kVideoFields{{
    {"codec", false, [](const Json& v, VideoStreamInfo& r) { return read_text(v, r.codec); }},
    {"width", true, [](const Json& v, VideoStreamInfo& r) { return read_u32(v, r.width); }},
    {"height", true, [](const Json& v, VideoStreamInfo& r) { return read_u32(v, r.height); }},
    {"frameRate", false, [](const Json& v, VideoStreamInfo& r) { return read_float(v, r.frame_rate); }},
    {"pixelFormat", false, [](const Json& v, VideoStreamInfo& r) { return read_text(v, r.pixel_format); }},
}};

const std::array<Field<MediaMetadata>, 4> kMediaFields{{
    {"container", false, [](const Json& v, MediaMetadata& r) { return read_text(v, r.container); }},
    {"durationSeconds", false,
     [](const Json& v, MediaMetadata& r) { return read_float(v, r.duration_seconds); }},
    {"video", false,
     [](const Json& v, MediaMetadata& r) {
       // A nested video value is read by the same rules, in either form. A failed video read fails
       // the whole MediaMetadata.
       if (v.is_null()) {
         r.video.reset();
         return true;
       }
       r.video = read_record(v, kVideoFields);
       return r.video.has_value();
     }},
    {"audioStreamCount", true,
     [](const Json& v, MediaMetadata& r) { return read_u32(v, r.audio_stream_count); }},
}};

// Every still field is optional, so an empty object is accepted and gives a default record.
const std::array<Field<StillMetadata>, 12> kStillFields{{
    {"pixelWidth", false,
     [](const Json& v, StillMetadata& r) { return read_optional_uint(v, r.pixel_width); }},
    {"pixelHeight", false,
     [](const Json& v, StillMetadata& r) { return read_optional_uint(v, r.pixel_height); }},
    {"capturedAt", false, [](const Json& v, StillMetadata& r) { return read_text(v, r.captured_at); }},
    {"capturedAtHasOffset", false,
     [](const Json& v, StillMetadata& r) { return read_bool(v, r.captured_at_has_offset); }},
    {"cameraMake", false, [](const Json& v, StillMetadata& r) { return read_text(v, r.camera_make); }},
    {"cameraModel", false, [](const Json& v, StillMetadata& r) { return read_text(v, r.camera_model); }},
    {"lensModel", false, [](const Json& v, StillMetadata& r) { return read_text(v, r.lens_model); }},
    {"iso", false, [](const Json& v, StillMetadata& r) { return read_optional_uint(v, r.iso); }},
    {"exposureSeconds", false,
     [](const Json& v, StillMetadata& r) { return read_float(v, r.exposure_seconds); }},
    {"fNumber", false, [](const Json& v, StillMetadata& r) { return read_float(v, r.f_number); }},
    {"focalLengthMm", false,
     [](const Json& v, StillMetadata& r) { return read_float(v, r.focal_length_mm); }},
    {"orientation", false,
     [](const Json& v, StillMetadata& r) { return read_optional_uint(v, r.orientation); }},
}};

// Strict reading of stored text: one value, optionally surrounded by JSON white space, no byte-order mark,
// no key twice in one object, bounded nesting. Any violation gives no value; nothing throws.
std::optional<Json> parse_stored_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // A leading byte-order mark is refused before parsing.
  if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;

  bool rejected = false;
  std::vector<std::set<std::string>> keys_per_object;
  // The callback only sets rejected and always returns true, so parsing runs to the end and the
  // decision is made afterwards.
  const Json::parser_callback_t watch = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    // Depth is checked on every event, so one value deeper than kMaxNesting rejects the whole
    // text.
    if (depth > kMaxNesting) rejected = true;
    switch (event) {
      case Event::object_start:
        keys_per_object.emplace_back();
        break;
      case Event::object_end:
        if (!keys_per_object.empty()) keys_per_object.pop_back();
        break;
      case Event::key:
        // Keeps one key set per open object, so the same key in separate objects is allowed but a
        // repeat within one object rejects the text.
        if (!keys_per_object.empty() && parsed.is_string() &&
            !keys_per_object.back().insert(parsed.get<std::string>()).second) {
          rejected = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    // With exceptions off, a syntax error yields a discarded value instead of throwing. The catch
    // still turns any other exception into no value.
    Json value = Json::parse(*text, watch, /*allow_exceptions=*/false);
    if (rejected || value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <typename Record, typename ToJson>
tl::expected<std::string, std::string> write_record(const Record& record, ToJson to_json) {
  try {
    // Any exception from building or writing the JSON becomes an error text with this prefix
    // instead of escaping.
    return write_json(to_json(record));
  } catch (const std::exception& e) {
    return tl::make_unexpected(std::string("JSON encoding failed: ") + e.what());
  }
}

}  // namespace

Json video_stream_info_to_json(const VideoStreamInfo& info) {
  Json json = Json::object();
  json["codec"] = text_or_null(info.codec);
  json["width"] = info.width;
  json["height"] = info.height;
  json["frameRate"] = float_or_null(info.frame_rate);
  json["pixelFormat"] = text_or_null(info.pixel_format);
  return json;
}

Json media_metadata_to_json(const MediaMetadata& metadata) {
  Json json = Json::object();
  json["container"] = text_or_null(metadata.container);
  json["durationSeconds"] = float_or_null(metadata.duration_seconds);
  // Absent video is written as null, which media_metadata_from_json reads back as absent.
  json["video"] = metadata.video ? video_stream_info_to_json(*metadata.video) : Json(nullptr);
  json["audioStreamCount"] = metadata.audio_stream_count;
  return json;
}

Json still_metadata_to_json(const StillMetadata& metadata) {
  Json json = Json::object();
  json["pixelWidth"] = int_or_null(metadata.pixel_width);
  json["pixelHeight"] = int_or_null(metadata.pixel_height);
  json["capturedAt"] = text_or_null(metadata.captured_at);
  json["capturedAtHasOffset"] = metadata.captured_at_has_offset;
  json["cameraMake"] = text_or_null(metadata.camera_make);
  json["cameraModel"] = text_or_null(metadata.camera_model);
  json["lensModel"] = text_or_null(metadata.lens_model);
  json["iso"] = int_or_null(metadata.iso);
  json["exposureSeconds"] = float_or_null(metadata.exposure_seconds);
  json["fNumber"] = float_or_null(metadata.f_number);
  json["focalLengthMm"] = float_or_null(metadata.focal_length_mm);
  json["orientation"] = int_or_null(metadata.orientation);
  return json;
}

std::optional<VideoStreamInfo> video_stream_info_from_json(const Json& value) {
  return read_record(value, kVideoFields);
}

std::optional<MediaMetadata> media_metadata_from_json(const Json& value) {
  return read_record(value, kMediaFields);
}

std::optional<StillMetadata> still_metadata_from_json(const Json& value) {
  return read_record(value, kStillFields);
}

tl::expected<std::string, std::string> write_media_metadata(const MediaMetadata& metadata) {
  return write_record(metadata, media_metadata_to_json);
}

tl::expected<std::string, std::string> write_still_metadata(const StillMetadata& metadata) {
  return write_record(metadata, still_metadata_to_json);
}

// Absent text, text that fails parse_stored_json and JSON of the wrong shape all give nullopt
// alike.
std::optional<MediaMetadata> deserialize_media_metadata(const std::optional<std::string>& text) {
  const auto json = parse_stored_json(text);
  return json ? media_metadata_from_json(*json) : std::nullopt;
}

std::optional<StillMetadata> deserialize_still_metadata(const std::optional<std::string>& text) {
  const auto json = parse_stored_json(text);
  return json ? still_metadata_from_json(*json) : std::nullopt;
}

std::optional<VideoStreamInfo> deserialize_video_stream_info(const std::optional<std::string>& text) {
  const auto json = parse_stored_json(text);
  return json ? video_stream_info_from_json(*json) : std::nullopt;
}

// Text that is not a valid identifier gives nullopt, the same as absent text.
std::optional<Identifier> parse_optional_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto id = parse_identifier(*text);
  return id ? std::optional<Identifier>(*id) : std::nullopt;
}

bool is_empty_metadata(const StillMetadata& m) {
  // captured_at_has_offset is a plain bool, so true alone makes the metadata non-empty.
  return !m.pixel_width && !m.pixel_height && !m.captured_at && !m.captured_at_has_offset && !m.camera_make &&
         !m.camera_model && !m.lens_model && !m.iso && !m.exposure_seconds && !m.f_number &&
         !m.focal_length_mm && !m.orientation;
}

}  // namespace lumivane::core
