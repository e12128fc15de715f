/*
 * Pure rules for video export: clamping a look, turning it into FFmpeg filter strings, naming
 * outputs, building the FFmpeg command for a range, predicting a clip's length, mapping errors to
 * user messages and rendering the JSON export plan. The filter builders expect a clamped look.
 * range_export_args and expected_clip_ms both apply the same speed, so the probed length of a cut
 * clip can be checked against the prediction. Numbers placed in filters are printed with three
 * decimals.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lumivane/core/utf8.h"
#include "lumivane/media/video_export.h"

namespace lumivane::media {

namespace {

// NaN or infinity falls back to the neutral value rather than to a bound.
double clamped(double value, double low, double high, double neutral) {
  if (!std::isfinite(value)) return neutral;
  return std::clamp(value, low, high);
}

// Three decimals, never "-0.000".
std::string three(double value) {
  std::string text = fmt::format("{:.3f}", value);
  if (text == "-0.000") text = "0.000";
  return text;
}

}  // namespace

// Ranges: brightness and warmth -1..1, contrast 0..2, saturation 0..3, vignette and sharpen 0..1,
// speed 0.5..2. Grayscale is copied as is.
VideoLook clamp_video_look(const VideoLook& look) {
  VideoLook out;
  out.brightness = clamped(look.brightness, -1, 1, 0);
  out.contrast = clamped(look.contrast, 0, 2, 1);
  out.saturation = clamped(look.saturation, 0, 3, 1);
  out.warmth = clamped(look.warmth, -1, 1, 0);
  out.vignette = clamped(look.vignette, 0, 1, 0);
  out.sharpen = clamped(look.sharpen, 0, 1, 0);
  out.grayscale = look.grayscale;
  out.speed = clamped(look.speed, 0.5, 2, 1);
  return out;
}

// Neutral values add no filter. Filters are chained in the order eq, colorbalance, hue, unsharp,
// vignette, setpts. Brightness is scaled by 0.4, so a look brightness of 0.5 gives eq brightness
// 0.200.
std::optional<std::string> look_video_filter(const VideoLook& look) {
  std::vector<std::string> parts;
  if (look.brightness != 0 || look.contrast != 1 || look.saturation != 1) {
    parts.push_back(fmt::format("eq=brightness={}:contrast={}:saturation={}", three(look.brightness * 0.4),
                                three(look.contrast), three(look.saturation)));
  }
  if (look.warmth != 0) {
    // Warmth 1 gives rs=0.250, bs=-0.250, rh=0.150 and bh=-0.150: red is raised and blue lowered,
    // more in shadows than highlights.
    parts.push_back(fmt::format("colorbalance=rs={}:gs=0:bs={}:rh={}:bh={}", three(look.warmth * 0.25),
                                three(look.warmth * -0.25), three(look.warmth * 0.15),
                                three(look.warmth * -0.15)));
  }
  if (look.grayscale) parts.emplace_back("hue=s=0");
  // Sharpen 1 gives an unsharp luma amount of 1.500; chroma is left at 0.
  if (look.sharpen > 0) parts.push_back(fmt::format("unsharp=5:5:{}:5:5:0", three(look.sharpen * 1.5)));
  // Vignette 1 gives angle 1.150, and the smallest nonzero vignette starts just above 0.25.
  if (look.vignette > 0) parts.push_back(fmt::format("vignette=angle={}", three(look.vignette * 0.9 + 0.25)));
  // Dividing timestamps by the speed shortens the clip: speed 2 halves the length.
  if (look.speed != 1) parts.push_back(fmt::format("setpts=PTS/{}", three(look.speed)));
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, ","));
}

// The audio tempo follows the video speed so sound stays in step; the clamped range 0.5..2 stays
// within what atempo takes in one filter.
std::optional<std::string> look_audio_filter(const VideoLook& look) {
  if (look.speed == 1) return std::nullopt;
  return "atempo=" + three(look.speed);
}

// For example, 3723004 ms gives 01h02m03s004. Hours are not wrapped, so 100 h or more prints three
// digits.
std::string export_time_text(std::uint64_t ms) {
  return fmt::format("{:02}h{:02}m{:02}s{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60,
                     ms % 1000);
}

// 1500 ms gives "1.500".
std::string seconds_text(std::uint64_t ms) {
  return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

// Takes the file name without its extension. An empty or invalid UTF-8 stem gives "video". At most
// 60 code points are kept, each turned into one character: ASCII letters, digits and '-' stay,
// everything else becomes '_'. "Café día.mov" gives "Caf__d_a".
std::string clean_export_stem(std::string_view file_name) {
  const std::filesystem::path name{std::string(file_name)};
  const std::string stem = name.stem().string();
  if (stem.empty() || !core::is_valid_utf8(stem)) return "video";
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < stem.size() && chars < 60; ++chars) {
    const auto [code, length] = core::decode_utf8_at(stem, pos);
    const bool kept = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
                      (code >= '0' && code <= '9') || code == '-';
    out.push_back(kept ? static_cast<char>(code) : '_');
    pos += length;
  }
  return out.empty() ? "video" : out;
}

// Stem "trip" with a range 1000–2500 ms gives "trip_clip-00h00m01s000-00h00m02s500".
std::string mark_output_base(std::string_view stem, const core::VideoMark& mark) {
  if (mark.kind == core::VideoMarkKind::Range) {
    return fmt::format("{}_clip-{}-{}", stem, export_time_text(mark.start_ms),
                       export_time_text(mark.end_ms.value_or(mark.start_ms)));
  }
  return fmt::format("{}_frame-{}", stem, export_time_text(mark.start_ms));
}

// -n refuses to overwrite the output, -ss before -i seeks in the input, and -t sets the length.
// The output path must come last. end_ms must not be below start_ms, because the length is an
// unsigned difference.
std::vector<std::string> range_export_args(const std::filesystem::path& source,
                                           const std::filesystem::path& output, std::uint64_t start_ms,
                                           std::uint64_t end_ms, const std::optional<VideoLook>& look) {
  std::vector<std::string> args{"-v",
                                "error",
                                "-n",
                                "-ss",
                                seconds_text(start_ms),
                                "-t",
                                seconds_text(end_ms - start_ms),
                                "-i",
                                source.string(),
                                "-c:v",
                                "libx264",
                                "-preset",
                                "veryfast",
                                "-crf",
                                "20",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "aac",
                                "-movflags",
                                "+faststart"};
  if (look) {
    if (auto video = look_video_filter(*look)) {
      args.emplace_back("-vf");
      args.push_back(std::move(*video));
    }
    if (auto audio = look_audio_filter(*look)) {
      args.emplace_back("-af");
      args.push_back(std::move(*audio));
    }
  }
  args.push_back(output.string());
  return args;
}

// 10000 ms at speed 2 gives 5000; at speed 0.5 it gives 20000. The speed is expected to be
// clamped, so it is never zero.
std::uint64_t expected_clip_ms(std::uint64_t start_ms, std::uint64_t end_ms,
                               const std::optional<VideoLook>& look) {
  const std::uint64_t length = end_ms - start_ms;
  if (!look) return length;
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(length) / look->speed));
}

// Timeouts are recognised by the "timed out" text run_tool writes. "duration mismatch" matches the
// status write_range uses.
std::string export_item_error_text(const MediaError& error) {
  if (const auto* missing = std::get_if<MediaError::NotFound>(&error.value)) {
    return missing->tool + " no está instalado o no está en el PATH";
  }
  if (const auto* failed = std::get_if<MediaError::Failed>(&error.value)) {
    if (failed->status.find("timed out") != std::string::npos)
      return "la exportación tardó demasiado y se detuvo";
    if (failed->status == "duration mismatch") return "el clip exportado no coincide con la duración pedida";
    return "FFmpeg no pudo procesar este video (códec no compatible o archivo dañado)";
  }
  if (error.is<MediaError::FileNotFound>())
    return "El archivo de video ya no está disponible en su ubicación.";
  return std::string(kExportFailedText);
}

std::string export_plan_text(const ExportSource& source, const std::vector<core::VideoMark>& marks,
                             const std::vector<VideoExportItem>& items) {
  // nlohmann::json keeps object members in std::map order, which is the byte order of the keys.
  nlohmann::json plan = nlohmann::json::object();
  plan["kind"] = "video-export-plan";
  plan["marks"] = nlohmann::json::array();
  for (const auto& mark : marks) {
    // A mark with no end gets null for endMs rather than a number.
    plan["marks"].push_back({{"endMs", mark.end_ms ? nlohmann::json(*mark.end_ms) : nlohmann::json(nullptr)},
                             {"id", mark.id},
                             {"kind", std::string(core::mark_kind_text(mark.kind))},
                             {"label", mark.label},
                             {"startMs", mark.start_ms}});
  }
  plan["note"] = "Reproducible plan: re-run each range with the same start/end against the same source.";
  plan["outputs"] = nlohmann::json::array();
  for (const auto& item : items) {
    plan["outputs"].push_back(
        {{"byteSize", item.byte_size},
         {"error", item.error ? nlohmann::json(*item.error) : nlohmann::json(nullptr)},
         {"fileName", item.file_name},
         {"kind", std::string(core::mark_kind_text(item.kind))},
         {"markId", item.mark_id},
         {"ok", item.ok},
         {"verifiedDurationMs",
          item.verified_duration_ms ? nlohmann::json(*item.verified_duration_ms) : nlohmann::json(nullptr)}});
  }
  plan["product"] = "Lumivane";
  plan["source"] = {{"contentHash", source.content_hash}, {"fileName", source.file_name}};
  // Two-space indent, non-ASCII kept as is, and invalid UTF-8 in labels or names is replaced
  // instead of throwing.
  return plan.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumivane::media
