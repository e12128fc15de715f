/*
 * Analyses a video for smart cuts. After probing the file, it runs ffmpeg once over keyframes to
 * collect scene scores and brightness, and once over the first audio stream for loudness when
 * sound is present. It reads back the metadata files those passes print, turns them into frame
 * samples and audio windows, and chooses scenes toward a target length. Progress goes into a
 * shared per-mille counter split between the passes, and every failure comes back as an
 * InvalidInput error carrying a user-facing message.
 */
#include "lumivane/media/smartcut.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "lumivane/core/log.h"
#include "lumivane/core/regular_file.h"
#include "lumivane/core/utf8.h"
#include "lumivane/media/ffmpeg_pass.h"
#include "lumivane/media/media_probe.h"

namespace lumivane::media {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "lumivane_media::smartcut";
// With sound, the picture pass reports progress from 0 to 700 and the sound pass from 700 to 1000.
constexpr std::uint32_t kPicturePassSpanWithSound = 700;

// Every refusal uses the InvalidInput code, and the message is shown to the user as given.
tl::expected<SmartCutReport, core::IpcError> refuse(std::string_view message) {
  return tl::unexpected(core::command_error(core::IpcErrorCode::InvalidInput, std::string(message)));
}

// A metadata file as text; one that cannot be read counts as empty.
std::string read_metadata(const fs::path& path) {
  std::string text;
  auto file = core::RegularFile::open(path, core::FollowLinks::No);
  if (!file) return text;
  std::array<std::uint8_t, 65536> buffer;
  const auto read = core::read_chunks(file->descriptor(), buffer, [&](std::span<const std::uint8_t> chunk) {
    text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  });
  if (!read) return {};
  return text;
}

}  // namespace

bool smartcut_accepts_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 13> kAccepted = {
      "mp4", "mov", "mkv", "avi", "m4v", "mts", "m2ts", "webm", "mxf", "mpg", "mpeg", "wmv", "3gp"};
  // The leading dot is dropped, and only ASCII letters are lowered, so "MP4" and "mp4" both match.
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kAccepted.begin(), kAccepted.end(), extension) != kAccepted.end();
}

// Decodes keyframes only, without audio, scaled to 160 pixels wide. The filters print each frame's
// scene score and signal statistics to a file with a relative name, and the output is discarded
// through the null muxer.
std::vector<std::string> picture_pass_args(const fs::path& path) {
  return {"-skip_frame",
          "nokey",
          "-i",
          path.string(),
          "-an",
          "-vf",
          "scale=160:-2,signalstats,select='gte(scene,0)',metadata=print:file=scene.txt",
          "-f",
          "null",
          "-"};
}

// Resampling to 8000 Hz with 8000-sample frames makes each frame one second. astats resets per
// frame, so each printed RMS level covers one second of the first audio stream.
std::vector<std::string> sound_pass_args(const fs::path& path) {
  return {"-i",
          path.string(),
          "-vn",
          "-map",
          "0:a:0",
          "-af",
          "aresample=8000,asetnsamples=n=8000:p=0,astats=metadata=1:reset=1,"
          "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=audio.txt",
          "-f",
          "null",
          "-"};
}

tl::expected<SmartCutReport, core::IpcError> smartcut_scenes(const Toolchain& toolchain,
                                                             const SmartcutRequest& request,
                                                             const core::CancelToken& cancel,
                                                             std::atomic<std::uint32_t>& permille) {
  // Checks run from cheapest to costliest, so a missing ffmpeg or a non-video file is refused
  // before any work folder is made.
  if (!toolchain.ffmpeg) return refuse("FFmpeg no está instalado.");
  const auto metadata = inspect_media(toolchain, request.path);
  if (!metadata) {
    LV_LOG_WARN(kTarget, "smart cut probe failed", {"error", metadata.error().display()});
    return refuse("No pude leer ese video.");
  }
  if (!metadata->video) return refuse("Ese archivo no tiene imagen.");
  const auto duration_ms = analysable_duration_ms(metadata->duration_seconds);
  if (!duration_ms) return refuse("El video es demasiado corto.");

  std::error_code error;
  fs::create_directories(request.work_dir, error);
  if (error || !fs::is_directory(request.work_dir, error)) {
    LV_LOG_WARN(kTarget, "smart cut work folder could not be made", {"path", request.work_dir.string()},
                {"error", error.message()});
    return refuse("No se pudo preparar el análisis.");
  }
  const fs::path scene_file = request.work_dir / kSceneFile;
  const fs::path audio_file = request.work_dir / kAudioFile;
  // Outputs from an earlier run are removed, so a pass that writes nothing cannot leave stale data
  // to be parsed. Removal errors are ignored.
  fs::remove(scene_file, error);
  fs::remove(audio_file, error);
  permille.store(0, std::memory_order_relaxed);

  const bool has_audio = metadata->audio_stream_count > 0;
  const std::uint32_t picture_span = has_audio ? kPicturePassSpanWithSound : 1000;
  auto pass = run_ffmpeg_cancellable(*toolchain.ffmpeg, request.work_dir, picture_pass_args(request.path),
                                     cancel, PassProgress{permille, 0, picture_span, *duration_ms});
  // The sound pass runs only when the picture pass succeeded, and either failure stops the
  // analysis with that pass's error as the message.
  if (pass && has_audio) {
    pass = run_ffmpeg_cancellable(*toolchain.ffmpeg, request.work_dir, sound_pass_args(request.path), cancel,
                                  PassProgress{permille, picture_span, 1000 - picture_span, *duration_ms});
  }
  if (!pass) return refuse(pass.error());

  // Missing or unreadable outputs read as empty text, so parsing gets empty input instead of an
  // error.
  const std::string scene_text = read_metadata(scene_file);
  const std::string audio_text = read_metadata(audio_file);
  const auto frames = frame_samples(parse_frame_metadata(scene_text, kSceneScoreKey),
                                    parse_frame_metadata(scene_text, kLumaKey));
  const auto audio = audio_windows(parse_frame_metadata(audio_text, kRmsLevelKey));
  // 1000 is stored only after both passes and the parsing are done, and a refusal leaves whatever
  // value the passes reached.
  permille.store(1000, std::memory_order_relaxed);

  SmartCutReport report;
  report.path = core::utf8_lossy(request.path.string());
  report.file_name = core::utf8_lossy(request.path.filename().string());
  report.duration_ms = *duration_ms;
  // The target length is derived from the request and the probed duration before choose_scenes
  // uses it.
  report.target_ms = smartcut_target_ms(request.target_seconds, *duration_ms);
  report.width = metadata->video->width;
  report.height = metadata->video->height;
  report.fps = smartcut_fps(metadata->video->frame_rate);
  report.has_audio = has_audio;
  report.scenes = choose_scenes(frames, audio, report.duration_ms, report.target_ms);
  return report;
}

}  // namespace lumivane::media
