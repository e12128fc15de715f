/*
 * Exports a list of video marks: each range mark is cut by FFmpeg into an MP4, each other mark is
 * grabbed as a JPEG frame, and a JSON plan describing the marks and their outcomes is written next
 * to them. Every output is first written to a temporary path inside the destination, then
 * published under its base name with publish_no_replace, which returns the name actually used. On
 * failure the temporary file is removed and the item carries an error text instead. The look is
 * clamped once and shared by all marks. Items keep the order of the marks, and a failed item does
 * not stop the rest.
 */
#include "lumivane/media/video_export.h"

#include <chrono>
#include <cmath>
#include <system_error>
#include <variant>

#include "lumivane/core/log.h"
#include "lumivane/core/no_replace_file.h"
#include "lumivane/core/utf8.h"
#include "lumivane/media/media_probe.h"
#include "lumivane/media/tool_runner.h"
#include "lumivane/media/video_frame.h"

namespace lumivane::media {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "lumivane_media::video_export";
// Each clip's FFmpeg run may take up to 600 s.
constexpr auto kClipTimeLimit = std::chrono::seconds(600);
// Milliseconds by which a probed clip length may differ from the expected one.
constexpr std::int64_t kDurationTolerance = 1500;

// Why an item failed: a media error, or a finished file that could not take its name.
using ItemFailure = std::variant<MediaError, std::error_code>;

// A std::error_code failure, meaning the finished file could not be named, maps to the generic
// export-failed text.
std::string failure_text(const ItemFailure& failure) {
  if (const auto* media = std::get_if<MediaError>(&failure)) return export_item_error_text(*media);
  return std::string(kExportFailedText);
}

bool regular_file_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

MediaError failed(std::string tool, std::string status) {
  return MediaError{MediaError::Failed{std::move(tool), std::move(status)}};
}

// Cuts one range into `temporary` and checks its probed length; the verified length in milliseconds.
tl::expected<std::uint64_t, MediaError> write_range(const Toolchain& toolchain, const ExportSource& source,
                                                    const core::VideoMark& mark, const fs::path& temporary,
                                                    const std::optional<VideoLook>& look) {
  // A range without an end gets end equal to start, so it fails below as an empty range.
  const std::uint64_t end = mark.end_ms.value_or(mark.start_ms);
  if (!regular_file_at(source.path)) {
    return tl::unexpected(MediaError{MediaError::FileNotFound{core::utf8_lossy(source.path.native())}});
  }
  if (end <= mark.start_ms) return tl::unexpected(failed("ffmpeg", "empty range"));
  if (!toolchain.ffmpeg) return tl::unexpected(MediaError{MediaError::NotFound{"ffmpeg"}});

  auto run = run_tool(*toolchain.ffmpeg, range_export_args(source.path, temporary, mark.start_ms, end, look),
                      "ffmpeg", kClipTimeLimit);
  if (!run) return tl::unexpected(std::move(run.error()));
  if (!regular_file_at(temporary)) return tl::unexpected(failed("ffmpeg", "failed to produce output file"));

  auto probed = inspect_media(toolchain, temporary);
  if (!probed) return tl::unexpected(failed("ffprobe", "output could not be read back"));
  if (!probed->duration_seconds) return tl::unexpected(failed("ffprobe", "duration mismatch"));
  // Probed seconds are rounded to whole milliseconds: 4.9996 s becomes 5000. A zero or negative
  // result becomes 0 and is rejected.
  const double rounded = std::round(*probed->duration_seconds * 1000.0);
  const std::uint64_t length = rounded > 0 ? static_cast<std::uint64_t>(rounded) : 0;
  const auto expected = static_cast<std::int64_t>(expected_clip_ms(mark.start_ms, end, look));
  // For example, with 10000 ms expected, a probe of 10.8 s (diff 800) passes and 11.6 s (diff
  // 1600) fails.
  if (length == 0 || std::llabs(static_cast<std::int64_t>(length) - expected) > kDurationTolerance) {
    return tl::unexpected(failed("ffprobe", "duration mismatch"));
  }
  return length;
}

VideoExportItem export_mark(const Toolchain& toolchain, const ExportSource& source, const std::string& stem,
                            const core::VideoMark& mark, const fs::path& destination,
                            const std::optional<VideoLook>& look) {
  const bool range = mark.kind == core::VideoMarkKind::Range;
  const std::string base = mark_output_base(stem, mark);
  const std::string_view extension = range ? "mp4" : "jpg";
  VideoExportItem item;
  item.mark_id = mark.id;
  item.kind = mark.kind;
  // A predicted unique name is set first so a failed item still reports a file name; on success it
  // is replaced by the name publish actually used.
  item.file_name = core::unique_output_name(destination, base, extension);

  const fs::path temporary = core::temporary_output_path(destination, extension);
  std::optional<ItemFailure> failure;
  if (range) {
    auto length = write_range(toolchain, source, mark, temporary, look);
    if (length) {
      item.verified_duration_ms = *length;
    } else {
      failure = std::move(length.error());
    }
  } else {
    // Splits the position into whole seconds and nanoseconds: 83250 ms gives 83 s and 250,000,000
    // ns.
    auto grabbed = grab_video_frame(toolchain, source.path, temporary, mark.start_ms / 1000,
                                    static_cast<std::uint32_t>(mark.start_ms % 1000) * 1'000'000u);
    if (!grabbed) failure = std::move(grabbed.error());
  }
  if (!failure) {
    auto published = core::publish_no_replace(temporary, destination, base, extension);
    if (published) {
      item.file_name = std::move(*published);
      item.ok = true;
      std::error_code error;
      // A size that cannot be read is reported as 0, and the item still counts as ok.
      const auto size = fs::file_size(destination / item.file_name, error);
      item.byte_size = error ? 0 : size;
      return item;
    }
    LV_LOG_WARN(kLogTarget, "exported file could not be named", {"error", published.error().message()});
    failure = published.error();
  }
  std::error_code ignored;
  fs::remove(temporary, ignored);
  item.error = failure_text(*failure);
  // A range that was cut and verified but could not be published already had its length set;
  // clearing it means a failed item never reports a verified duration.
  item.verified_duration_ms.reset();
  return item;
}

std::optional<std::string> write_plan(const ExportSource& source, const std::string& stem,
                                      const std::vector<core::VideoMark>& marks,
                                      const std::vector<VideoExportItem>& items,
                                      const fs::path& destination) {
  // Name the plan takes before publish_no_replace picks a free variant.
  const std::string base = stem + "_lumivane-video-plan";
  const fs::path temporary = core::temporary_output_path(destination, "json");
  auto written = core::write_new_file(temporary, export_plan_text(source, marks, items));
  // If the plan cannot be written, the result has no plan file and the exported items are
  // unaffected.
  if (!written) return std::nullopt;
  auto published = core::publish_no_replace(temporary, destination, base, "json");
  if (!published) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::nullopt;
  }
  return std::move(*published);
}

}  // namespace

VideoExportResult export_video_marks(const Toolchain& toolchain, const ExportSource& source,
                                     const std::vector<core::VideoMark>& marks, const fs::path& destination,
                                     const std::optional<VideoLook>& look) {
  const std::string stem = clean_export_stem(source.file_name);
  std::optional<VideoLook> used;
  if (look) used = clamp_video_look(*look);
  VideoExportResult result;
  for (const auto& mark : marks)
    result.items.push_back(export_mark(toolchain, source, stem, mark, destination, used));
  // Written after every mark has been tried, so the plan records failures as well as successes.
  result.plan_file = write_plan(source, stem, marks, result.items, destination);
  return result;
}

}  // namespace lumivane::media
