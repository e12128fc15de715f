#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/core/video_mark.h"
#include "lumivane/media/media_error.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::media {

// The look of a clip export. Neutral by default.
struct VideoLook {
  double brightness = 0;  // -1 .. 1
  double contrast = 1;    // 0 .. 2
  double saturation = 1;  // 0 .. 3
  double warmth = 0;      // -1 .. 1
  double vignette = 0;    // 0 .. 1
  double sharpen = 0;     // 0 .. 1
  bool grayscale = false;
  double speed = 1;  // 0.5 .. 2

  friend bool operator==(const VideoLook&, const VideoLook&) = default;
};

// Each number into its range; a value that is not finite takes the neutral value.
VideoLook clamp_video_look(const VideoLook& look);

// The FFmpeg video filter chain of a (clamped) look, none when it changes no pixel and no timing.
std::optional<std::string> look_video_filter(const VideoLook& look);
// "atempo=<speed>" when the speed is not 1.
std::optional<std::string> look_audio_filter(const VideoLook& look);

// A position as "00h01m05s250" (hours not limited to two digits).
std::string export_time_text(std::uint64_t ms);

// Milliseconds as seconds with exactly three decimals ("65.250"), locale-free.
std::string seconds_text(std::uint64_t ms);

// The stem of a video's file name as output names use it: the name without its last extension, every
// character but ASCII letters, digits and "-" replaced by "_", at most 60 characters; "video" when there is
// nothing left or the name is not UTF-8.
std::string clean_export_stem(std::string_view file_name);

// The output name of a mark before its extension: "<stem>_clip-<start>-<end>" or "<stem>_frame-<start>".
std::string mark_output_base(std::string_view stem, const core::VideoMark& mark);

// FFmpeg's arguments for one RANGE clip (re-encoded H.264/AAC, seek and length before the input).
std::vector<std::string> range_export_args(const std::filesystem::path& source,
                                           const std::filesystem::path& output, std::uint64_t start_ms,
                                           std::uint64_t end_ms, const std::optional<VideoLook>& look);

// Length a clip must probe at: the range's, divided by the look's speed when there is a look.
std::uint64_t expected_clip_ms(std::uint64_t start_ms, std::uint64_t end_ms,
                               const std::optional<VideoLook>& look);

// One exported mark.
struct VideoExportItem {
  std::string mark_id;
  core::VideoMarkKind kind = core::VideoMarkKind::Frame;
  std::string file_name;
  bool ok = false;
  std::optional<std::string> error;  // Spanish, for the page
  std::optional<std::uint64_t> verified_duration_ms;
  std::uint64_t byte_size = 0;

  friend bool operator==(const VideoExportItem&, const VideoExportItem&) = default;
};

// The Spanish text of an item stopped by `error`.
std::string export_item_error_text(const MediaError& error);
// The text of an item whose finished file could not be given its name.
inline constexpr std::string_view kExportFailedText = "la exportación falló";

// The video an export reads.
struct ExportSource {
  std::filesystem::path path;
  std::string file_name;  // as catalogued
  std::string content_hash;
};

// The plan file's text: pretty JSON, keys sorted at every level, no trailing line break.
std::string export_plan_text(const ExportSource& source, const std::vector<core::VideoMark>& marks,
                             const std::vector<VideoExportItem>& items);

struct VideoExportResult {
  std::vector<VideoExportItem> items;
  std::optional<std::string> plan_file;  // name in the destination
};

// Exports every mark into `destination` (an existing folder), one after another, then writes the plan. Each
// file is written under a hidden temporary name in the destination and given its final name only when
// complete, never replacing an entry (the next free "-N" name when another writer took it meanwhile); a
// failed item deletes only its own temporary file. Blocking; a failing mark does not stop the others.
VideoExportResult export_video_marks(const Toolchain& toolchain, const ExportSource& source,
                                     const std::vector<core::VideoMark>& marks,
                                     const std::filesystem::path& destination,
                                     const std::optional<VideoLook>& look);

}  // namespace lumivane::media
