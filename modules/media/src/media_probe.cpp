/*
 * Runs ffprobe on a file and turns its JSON report into MediaMetadata. inspect_media checks the
 * file and the toolchain, runs ffprobe for a JSON report of format and streams, and hands stdout
 * to read_probe_report. The report is parsed by parse_report, which tracks where each object sits
 * so that repeated known keys are refused. read_probe_report then accepts either an object holding
 * streams and format, or an array holding them in that order. Absent or null fields stay unset and
 * wrong types are errors, but an unusable duration or rate is simply left out. probe_media and
 * ToolchainProber serve IPC callers, turning MediaError into IpcError.
 */
#include "lumivane/media/media_probe.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/media/tool_runner.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kSpace = " \t\n\r\f\v";

// Strips ASCII whitespace from both ends; empty or all-space input gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Where an object or array sits in the report; only the three records check their keys.
enum class Place { Top, TopArray, Format, Streams, Stream, Other };

// Only keys in the top object, the format record and each stream record are checked. Every other
// place answers false, so repeats elsewhere pass.
bool listed_key(Place place, std::string_view key) {
  static const std::set<std::string_view> top{"streams", "format"};
  static const std::set<std::string_view> format{"format_name", "duration"};
  static const std::set<std::string_view> stream{"codec_type",   "codec_name",     "width",  "height",
                                                 "r_frame_rate", "avg_frame_rate", "pix_fmt"};
  switch (place) {
    case Place::Top:
      return top.contains(key);
    case Place::Format:
      return format.contains(key);
    case Place::Stream:
      return stream.contains(key);
    default:
      return false;
  }
}

// One entry per open object or array. It holds the entry's place, the last key read (which decides
// a child's place), the listed keys already met, and the count of elements an array has seen so
// far.
struct Frame {
  Place place;
  std::string last_key;
  std::set<std::string> keys;
  std::size_t next_index = 0;
};

// Parses the report, refusing a listed key that occurs twice in its record.
tl::expected<Json, std::string> parse_report(std::string_view text) {
  std::vector<Frame> stack;
  std::string duplicate;
  // Places a new object or array from its parent. In a top-level array, element 0 as an array is
  // Streams and element 1 as an object is Format. An object inside Streams is a Stream. Under the
  // top object, the key just read decides. So [[{...}], {...}] yields Streams, Stream, then
  // Format.
  const auto place_of_child = [&](bool is_object) {
    if (stack.empty()) return is_object ? Place::Top : Place::TopArray;
    Frame& parent = stack.back();
    if (parent.place == Place::TopArray) {
      const std::size_t index = parent.next_index++;
      if (index == 0 && !is_object) return Place::Streams;
      if (index == 1 && is_object) return Place::Format;
      return Place::Other;
    }
    if (parent.place == Place::Streams || parent.place == Place::Other) {
      ++parent.next_index;
      if (parent.place == Place::Streams && is_object) return Place::Stream;
      return Place::Other;
    }
    if (parent.place == Place::Top && is_object && parent.last_key == "format") return Place::Format;
    if (parent.place == Place::Top && !is_object && parent.last_key == "streams") return Place::Streams;
    return Place::Other;
  };
  // Scalar values advance an array's index too, so in [1, {...}] the object sits at index 1 and
  // counts as Format. Returning true keeps every element in the parsed result.
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        stack.push_back(Frame{place_of_child(true), {}, {}, 0});
        break;
      case Json::parse_event_t::array_start:
        stack.push_back(Frame{place_of_child(false), {}, {}, 0});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!stack.empty() && parsed.is_string()) {
          Frame& frame = stack.back();
          frame.last_key = parsed.get<std::string>();
          // Only the first repeat is kept for the message. Parsing still runs to the end, so a
          // later syntax error is reported instead.
          if (listed_key(frame.place, frame.last_key) && !frame.keys.insert(frame.last_key).second &&
              duplicate.empty()) {
            duplicate = frame.last_key;
          }
        }
        break;
      case Json::parse_event_t::value:
        if (!stack.empty() && (stack.back().place == Place::TopArray ||
                               stack.back().place == Place::Streams || stack.back().place == Place::Other)) {
          ++stack.back().next_index;
        }
        break;
    }
    return true;
  };
  // Syntax errors come back as the library's exception text.
  try {
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true);
    if (!duplicate.empty()) return tl::make_unexpected("duplicate field `" + duplicate + "`");
    return value;
  } catch (const std::exception& e) {
    return tl::make_unexpected(std::string(e.what()));
  }
}

using Read = tl::expected<void, std::string>;

tl::unexpected<std::string> wrong_type(std::string_view key, std::string_view expected) {
  return tl::make_unexpected("invalid type for `" + std::string(key) + "`: expected " +
                             std::string(expected));
}

// Absent and null both leave out untouched and succeed; only a present non-string fails.
Read read_text(const Json& record, std::string_view key, std::optional<std::string>& out) {
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return {};
  if (!found->is_string()) return wrong_type(key, "a string");
  out = found->get<std::string>();
  return {};
}

// Only a JSON unsigned integer up to 4294967295 fits; 1920.0, -1 and 4294967296 are all type
// errors.
Read read_u32(const Json& record, std::string_view key, std::uint32_t& out) {
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return {};
  if (!found->is_number_unsigned() ||
      found->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return wrong_type(key, "an unsigned 32-bit integer");
  }
  out = static_cast<std::uint32_t>(found->get<std::uint64_t>());
  return {};
}

struct ProbeStream {
  std::optional<std::string> codec_type, codec_name, r_frame_rate, avg_frame_rate, pix_fmt;
  std::uint32_t width = 0, height = 0;
};

tl::expected<ProbeStream, std::string> read_stream(const Json& value) {
  if (!value.is_object()) return wrong_type("streams", "a list of objects");
  ProbeStream stream;
  // The braced list runs every read before the loop starts, so all fields are filled first and the
  // first failure in list order is the one reported.
  for (auto read :
       {read_text(value, "codec_type", stream.codec_type), read_text(value, "codec_name", stream.codec_name),
        read_u32(value, "width", stream.width), read_u32(value, "height", stream.height),
        read_text(value, "r_frame_rate", stream.r_frame_rate),
        read_text(value, "avg_frame_rate", stream.avg_frame_rate),
        read_text(value, "pix_fmt", stream.pix_fmt)}) {
    if (!read) return tl::make_unexpected(read.error());
  }
  return stream;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  // A single leading "+" is accepted, as any decimal reader would.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  // The whole text must be consumed and no leading space is allowed: "12.5s", " 12" and "" all
  // give nullopt. A lone "+" is not stripped and fails too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Requires a slash: "30000/1001" gives about 29.97, while "30" alone gives nullopt. Spaces around
// either side are trimmed. A zero on either side, or a non-finite quotient, gives nullopt.
std::optional<double> parse_rate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view whole(*text);
  const auto slash = whole.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto numerator = parse_decimal(trim(whole.substr(0, slash)));
  const auto denominator = parse_decimal(trim(whole.substr(slash + 1)));
  if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return std::nullopt;
  const double rate = *numerator / *denominator;
  if (!std::isfinite(rate)) return std::nullopt;
  return rate;
}

tl::expected<core::MediaMetadata, std::string> read_probe_report(std::string_view text) {
  auto parsed = parse_report(text);
  if (!parsed) return tl::make_unexpected(parsed.error());
  const Json* streams = nullptr;
  const Json* format = nullptr;
  // The object form reads streams and format by key. The array form holds streams at index 0 and
  // format at index 1, and more than 2 elements are refused. Any other top-level value is an
  // error.
  if (parsed->is_object()) {
    if (const auto found = parsed->find("streams"); found != parsed->end()) streams = &*found;
    if (const auto found = parsed->find("format"); found != parsed->end()) format = &*found;
  } else if (parsed->is_array()) {
    if (parsed->size() > 2)
      return tl::make_unexpected(std::string("invalid length: expected at most 2 elements"));
    if (parsed->size() > 0) streams = &(*parsed)[0];
    if (parsed->size() > 1) format = &(*parsed)[1];
  } else {
    return wrong_type("report", "an object or an array");
  }

  core::MediaMetadata metadata;
  // A missing or null format is skipped. A duration that is not a finite, non-negative number,
  // such as "N/A" or "-1.0", is dropped silently instead of failing the report.
  if (format != nullptr && !format->is_null()) {
    if (!format->is_object()) return wrong_type("format", "an object");
    std::optional<std::string> duration;
    if (auto read = read_text(*format, "format_name", metadata.container); !read)
      return tl::make_unexpected(read.error());
    if (auto read = read_text(*format, "duration", duration); !read) return tl::make_unexpected(read.error());
    if (duration) {
      const auto seconds = parse_decimal(*duration);
      if (seconds && std::isfinite(*seconds) && !std::signbit(*seconds)) metadata.duration_seconds = *seconds;
    }
  }
  if (streams != nullptr) {
    // Unlike format, streams must be an array when present; null is a type error.
    if (!streams->is_array()) return wrong_type("streams", "a list");
    for (const Json& value : *streams) {
      auto stream = read_stream(value);
      if (!stream) return tl::make_unexpected(stream.error());
      // Every audio stream is counted. Only the first video stream is described, though later ones
      // are still validated.
      if (stream->codec_type == "audio") ++metadata.audio_stream_count;
      if (stream->codec_type == "video" && !metadata.video) {
        core::VideoStreamInfo video;
        video.codec = stream->codec_name;
        video.width = stream->width;
        video.height = stream->height;
        // The average rate is preferred; the nominal rate is used when the average is missing or
        // unusable.
        video.frame_rate = parse_rate(stream->avg_frame_rate);
        if (!video.frame_rate) video.frame_rate = parse_rate(stream->r_frame_rate);
        video.pixel_format = stream->pix_fmt;
        metadata.video = std::move(video);
      }
    }
  }
  return metadata;
}

tl::expected<core::MediaMetadata, MediaError> inspect_media(const Toolchain& toolchain,
                                                            const fs::path& path) {
  std::error_code error;
  // Only a regular file: a FIFO or device would hold FFprobe until its time limit.
  if (!fs::is_regular_file(path, error))
    return tl::unexpected(MediaError{MediaError::FileNotFound{path.string()}});
  // A missing ffprobe is reported before anything runs.
  if (!toolchain.ffprobe) return tl::unexpected(MediaError{MediaError::NotFound{"ffprobe"}});
  // An absolute path can never be read as a protocol prefix by FFprobe.
  const fs::path absolute = fs::absolute(path, error);
  // The absolute path is passed unless fs::absolute failed, in which case the path goes as given.
  auto run = run_tool(*toolchain.ffprobe,
                      {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-i",
                       (error ? path : absolute).string()},
                      "ffprobe", toolchain.timeout);
  if (!run) return tl::unexpected(std::move(run.error()));
  // Truncated output is refused instead of being parsed partially.
  if (run->truncated) return tl::unexpected(MediaError{MediaError::Failed{"ffprobe", "ffprobe_truncation"}});
  auto metadata = read_probe_report(run->stdout);
  if (!metadata) return tl::unexpected(MediaError{MediaError::Parse{std::move(metadata.error())}});
  return std::move(*metadata);
}

tl::expected<core::MediaMetadata, core::IpcError> probe_media(const Toolchain& toolchain,
                                                              const fs::path& path) {
  auto metadata = inspect_media(toolchain, path);
  // media_error_to_command_error also logs the full error text.
  if (!metadata) return tl::unexpected(media_error_to_command_error(metadata.error()));
  return std::move(*metadata);
}

// Both members forward to the toolchain this prober holds.
core::ToolchainStatus ToolchainProber::toolchain_status() const {
  return media::toolchain_status(*toolchain_);
}

tl::expected<core::MediaMetadata, core::IpcError> ToolchainProber::probe(const fs::path& path) const {
  return probe_media(*toolchain_, path);
}

}  // namespace lumivane::media
