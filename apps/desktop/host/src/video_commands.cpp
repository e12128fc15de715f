/*
 * Video commands: listing a session's videos, allowing a video or audio file for the host's media
 * serving, handing back a playable source path, grabbing one frame as a JPEG data URL, and adding,
 * listing and removing time marks. Commands that touch the catalog parse the asset id and owner on
 * the calling side first. Then they run inside guarded_video_work on the blocking pool, resolving
 * the video for that owner under the catalog lock before anything else. Extension checks ignore
 * ASCII case and compare against fixed lists. A file is allowed only once it is shown to be a
 * regular file.
 */
#include "lumivane/desktop/video_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/catalog/video_repository.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/core/regular_file.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/catalog_commands.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/desktop/session_commands.h"
#include "lumivane/desktop/video_command_helpers.h"
#include "lumivane/media/base64.h"
#include "lumivane/media/video_frame.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "lumivane_desktop_lib::commands::video";
constexpr std::string_view kSourceGone = "El archivo de video ya no está disponible en su ubicación.";

constexpr std::array<std::string_view, 13> kVideoExtensions = {
    "mp4", "mov", "mkv", "avi", "m4v", "mts", "m2ts", "webm", "mxf", "mpg", "mpeg", "wmv", "3gp"};
constexpr std::array<std::string_view, 6> kAudioExtensions = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  // The extension arrives without its dot, so "MP4" and "mp4" both match "mp4".
  const std::string lower = ascii_lower(extension);
  return std::find(list.begin(), list.end(), lower) != list.end();
}

bool regular_file_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The whole file, or the system's error.
tl::expected<std::vector<std::uint8_t>, std::error_code> read_bytes(const fs::path& path) {
  // The file is opened without following links.
  auto file = core::RegularFile::open(path, core::FollowLinks::No);
  if (!file) return tl::unexpected(file.error());
  std::vector<std::uint8_t> out;
  // Reserving the reported size avoids regrowth. The vector still takes every chunk read_chunks
  // delivers, even if the file size changed.
  out.reserve(file->size());
  std::array<std::uint8_t, 65536> buffer;
  auto read = core::read_chunks(file->descriptor(), buffer, [&out](std::span<const std::uint8_t> chunk) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    return true;
  });
  if (!read) return tl::unexpected(read.error());
  return out;
}

CommandResult allow_media(AppState& state, const ordered_json& args, std::string_view command,
                          std::string_view refusal, bool (*playable)(std::string_view)) {
  auto path = read_path_argument(args, "path", command, refusal);
  if (!path) return tl::unexpected(std::move(path.error()));
  // extension() keeps the leading dot, so a size below 2 means no extension or a bare dot.
  // substr(1) drops the dot, so "clip.MOV" is checked as "MOV".
  const std::string extension = path->extension().string();
  if (!regular_file_at(*path) || extension.size() < 2 || !core::is_valid_utf8(extension) ||
      !playable(std::string_view(extension).substr(1))) {
    return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, refusal));
  }
  // A missing host gets the same answer as a host that refuses the file.
  if (state.host == nullptr || !state.host->allow_media_file(*path)) {
    return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
  }
  return ordered_json(nullptr);
}

// Resolves the video under the catalog lock and hands back its record; the lock is released on return.
tl::expected<catalog::AssetRecord, core::IpcError> resolve_locked(const CatalogHandle& catalog,
                                                                  const VideoCallStart& start) {
  // An empty guard means the catalog mutex is poisoned.
  auto guard = catalog->lock();
  if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
  // The record is returned by value, so the lock covers only the lookup and not the slow frame
  // grab after it.
  return resolve_video_asset(**guard, start.asset_id, start.owner);
}

CommandResult frame_of(const std::shared_ptr<AppState>& state, const VideoCallStart& start,
                       std::uint64_t position_ms) {
  auto record = resolve_locked(state->catalog, start);
  if (!record) return tl::unexpected(std::move(record.error()));

  // Frames are written to a scratch folder under the data dir, created on demand.
  const fs::path scratch = state->data_dir / "video-frames";
  std::error_code error;
  fs::create_directories(scratch, error);
  if (error) {
    LV_LOG_ERROR(kLogTarget, "video scratch folder unavailable",
                 {"kind", std::string(core::io_error_kind(error))});
    return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
  }
  // Each grab gets a new identifier as its file name, so concurrent grabs never share a file.
  const fs::path frame = scratch / (core::identifier_text(core::new_identifier()) + ".jpg");
  // The position is split into whole seconds and nanoseconds. For example, 61,250 ms gives 61 s
  // and 250 × 1,000,000 = 250,000,000 ns.
  auto grabbed = media::grab_video_frame(*state->toolchain, record->source_path, frame, position_ms / 1000,
                                         static_cast<std::uint32_t>(position_ms % 1000) * 1'000'000u);
  // The result is set in all three branches so that the removal below runs on every path.
  CommandResult result;
  if (!grabbed) {
    result = tl::unexpected(media::media_error_to_command_error(grabbed.error()));
  } else if (auto bytes = read_bytes(frame); !bytes) {
    LV_LOG_ERROR(kLogTarget, "extracted frame unreadable",
                 {"kind", std::string(core::io_error_kind(bytes.error()))});
    result = tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
  } else {
    ordered_json answer = ordered_json::object();
    answer["positionMs"] = position_ms;
    answer["dataUrl"] = "data:image/jpeg;base64," + media::encode_base64(*bytes);
    result = std::move(answer);
  }
  // The temporary frame is removed on success and failure alike. The removal's error code is not
  // examined.
  fs::remove(frame, error);
  return result;
}

// Runs `body(connection, start)` under the catalog lock on the pool for blocking work, after the video has
// been resolved for the owner.
template <typename Body>
Task<void> on_owned_video(std::shared_ptr<AppState> state, CommandCall call, Body body) {
  // Arguments and owner are checked before any blocking work is queued.
  auto start = begin_video_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto work = guarded_video_work([catalog = state->catalog, start = *start, body = std::move(body)]() {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      // Every body runs only after the video resolves for the owner, inside the same lock hold. So
      // a mark body always gets a record that is visible and a video.
      auto record = resolve_video_asset(connection, start.asset_id, start.owner);
      if (!record) return tl::unexpected(std::move(record.error()));
      return body(connection, *record);
    });
  });
  // The command's name labels the blocking job.
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

}  // namespace

bool playable_video_extension(std::string_view extension) {
  return listed(kVideoExtensions, extension);
}

bool playable_audio_extension(std::string_view extension) {
  return listed(kAudioExtensions, extension);
}

// endMs is null for a mark without an end. Ids are sent as text.
ordered_json video_mark_to_json(const core::VideoMark& mark) {
  ordered_json out = ordered_json::object();
  out["id"] = mark.id;
  out["assetId"] = core::identifier_text(mark.asset_id);
  out["kind"] = std::string(core::mark_kind_text(mark.kind));
  out["startMs"] = mark.start_ms;
  out["endMs"] = mark.end_ms ? ordered_json(*mark.end_ms) : ordered_json(nullptr);
  out["label"] = mark.label;
  out["createdAt"] = mark.created_at;
  return out;
}

Task<void> video_list_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto work = guarded_video_work([catalog = state->catalog, start = *start]() {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      // The session is loaded for the owner, so another owner's session fails here.
      auto session = catalog::load_owned_session(connection, start.session_id, start.owner);
      if (!session) return tl::unexpected(std::move(session.error()));
      ordered_json out = ordered_json::array();
      // A session without a catalog lists no videos.
      if (!session->catalog_id) return out;
      auto videos = catalog::list_session_videos(connection, session->id, *session->catalog_id,
                                                 catalog::kSessionVideoLimit);
      if (!videos) return catalog_failed(std::move(videos.error()));
      for (const auto& video : *videos) out.push_back(asset_record_to_json(video));
      return out;
    });
  });
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> video_playback_path_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_video_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto work = guarded_video_work([state, start = *start]() -> CommandResult {
    // The lock is released after the lookup. The file checks and host call below run without it.
    auto record = resolve_locked(state->catalog, start);
    if (!record) return tl::unexpected(std::move(record.error()));
    const fs::path source = record->source_path;
    // The stored path must still be absolute and name a regular file. Otherwise the source-gone
    // message is answered.
    if (!source.is_absolute() || !regular_file_at(source)) {
      return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kSourceGone));
    }
    if (state->host == nullptr || !state->host->allow_media_file(source)) {
      LV_LOG_ERROR(kLogTarget, "could not authorise the video for playback",
                   {"error", "the media server refused " + record->source_path});
      return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
    }
    // Answers the path exactly as stored in the record.
    return ordered_json(record->source_path);
  });
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> video_frame_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_video_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  const std::uint64_t position = call.args.at("positionMs").get<std::uint64_t>();
  // frame_of takes the catalog lock itself, so this work is not wrapped in with_catalog.
  auto work =
      guarded_video_work([state, start = *start, position]() { return frame_of(state, start, position); });
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

CommandResult media_allow_video(AppState& state, const ordered_json& args) {
  return allow_media(state, args, "media_allow_video",
                     "Ese archivo no es un video que Lumivane pueda reproducir.", &playable_video_extension);
}

CommandResult media_allow_audio(AppState& state, const ordered_json& args) {
  return allow_media(state, args, "media_allow_audio",
                     "Ese archivo no es un audio que Lumivane pueda reproducir.", &playable_audio_extension);
}

Task<void> video_mark_add_command(std::shared_ptr<AppState> state, CommandCall call) {
  // All arguments are read here, because call is moved into on_owned_video below.
  const auto kind = *core::parse_mark_kind(call.args.at("kind").get<std::string>());
  const auto start_ms = call.args.at("startMs").get<std::uint64_t>();
  std::optional<std::uint64_t> end_ms;
  // An absent endMs and a null endMs both mean the mark has no end.
  if (call.args.contains("endMs") && !call.args.at("endMs").is_null()) {
    end_ms = call.args.at("endMs").get<std::uint64_t>();
  }
  std::string label = call.args.at("label").get<std::string>();
  return on_owned_video(
      std::move(state), std::move(call),
      [kind, start_ms, end_ms, label = std::move(label)](catalog::CatalogConnection& connection,
                                                         const catalog::AssetRecord& video) -> CommandResult {
        // The mark is stored against the resolved video's id, not the raw argument.
        auto mark = catalog::add_video_mark(connection, video.id, kind, start_ms, end_ms, label);
        if (!mark) return catalog_failed(std::move(mark.error()));
        return video_mark_to_json(*mark);
      });
}

Task<void> video_marks_list_command(std::shared_ptr<AppState> state, CommandCall call) {
  return on_owned_video(
      std::move(state), std::move(call),
      [](catalog::CatalogConnection& connection, const catalog::AssetRecord& video) -> CommandResult {
        // Lists only marks of the video that resolved for this owner.
        auto marks = catalog::list_video_marks(connection, video.id);
        if (!marks) return catalog_failed(std::move(marks.error()));
        ordered_json out = ordered_json::array();
        for (const auto& mark : *marks) out.push_back(video_mark_to_json(mark));
        return out;
      });
}

Task<void> video_mark_remove_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The mark id is read before call is moved away.
  std::string mark_id = call.args.at("markId").get<std::string>();
  return on_owned_video(std::move(state), std::move(call),
                        [mark_id = std::move(mark_id)](catalog::CatalogConnection& connection,
                                                       const catalog::AssetRecord& video) -> CommandResult {
                          // The removal is scoped to this video's id, so a mark id belonging to
                          // another video is not removed through this call.
                          auto removed = catalog::remove_video_mark(connection, video.id, mark_id);
                          if (!removed) return catalog_failed(std::move(removed.error()));
                          // Answers whatever value remove_video_mark returned, as JSON.
                          return ordered_json(*removed);
                        });
}

}  // namespace lumivane::desktop
