/*
 * Runs the video export command, which writes a video asset's marked moments and ranges into a
 * folder. The coroutine first checks the asset id, the destination and the signed-in owner in that
 * order, and answers the first failure at once. It then hands an ExportJob to run_blocking. On
 * that worker, run_export reads the asset record and its marks under the catalog lock and copies
 * them out. After the lock is released it checks and creates the folder, runs the media export,
 * and turns the per-item report into an ordered JSON answer.
 */
#include "lumivane/desktop/video_export_command.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/video_repository.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/desktop/video_command_helpers.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::IpcErrorCode;
using nlohmann::ordered_json;

// Log target used only when the export folder cannot be created.
constexpr std::string_view kLogTarget = "lumivane_desktop_lib::commands::video";
constexpr std::string_view kChooseFolder = "Elige una carpeta donde exportar.";
constexpr std::string_view kNoMarks = "Primero marca al menos un momento o un tramo.";

// Holds everything run_export needs, so the job can be moved into the blocking work and kept for
// as long as that work runs.
struct ExportJob {
  VideoCallStart start;
  fs::path destination;
  std::optional<media::VideoLook> look;
};

CommandResult run_export(const std::shared_ptr<AppState>& state, const ExportJob& job) {
  media::ExportSource source;
  std::vector<core::VideoMark> marks;
  {
    // The lock is held only for this block. The record's path, name and hash and the marks are
    // copied out, so the slow export never holds the catalog lock. A poisoned lock answers
    // Internal, and an asset that is missing or not visible to the owner answers with
    // resolve_video_asset's error.
    auto guard = state->catalog->lock();
    if (!guard) return tl::unexpected(core::command_error(IpcErrorCode::Internal, kCatalogLockPoisoned));
    auto record = resolve_video_asset(**guard, job.start.asset_id, job.start.owner);
    if (!record) return tl::unexpected(std::move(record.error()));
    auto listed = catalog::list_video_marks(**guard, record->id);
    if (!listed) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(listed.error())));
    source = media::ExportSource{record->source_path, record->file_name, record->content_hash};
    marks = std::move(*listed);
  }
  // An asset with no marks is refused as invalid input before the destination folder is checked or
  // created.
  if (marks.empty()) return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, kNoMarks));

  // The folder is checked before create_directories, so a folder that check_destination_folder
  // rejects is never created.
  if (auto usable = catalog::check_destination_folder(job.destination); !usable) {
    return tl::unexpected(catalog::catalog_error_to_ipc(std::move(usable.error())));
  }
  std::error_code error;
  // The error_code overload does not throw. A folder that already exists is not an error. The log
  // records only the error kind, not the path.
  fs::create_directories(job.destination, error);
  if (error) {
    LV_LOG_ERROR(kLogTarget, "video export folder unavailable",
                 {"kind", std::string(core::io_error_kind(error))});
    return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
  }
  // Failures of single items are reported inside the result, so a partial export still resolves
  // with a report rather than a command error.
  const auto result = media::export_video_marks(*state->toolchain, source, marks, job.destination, job.look);
  return video_export_report_to_json(job.start.asset_id, result);
}

}  // namespace

// A missing or null "look" gives no look. If "look" is present, every key must be present with the
// right type, otherwise at() or get() throws a JSON exception.
std::optional<media::VideoLook> video_look_argument(const ordered_json& args) {
  if (!args.contains("look") || args.at("look").is_null()) return std::nullopt;
  const ordered_json& look = args.at("look");
  media::VideoLook out;
  out.brightness = look.at("brightness").get<double>();
  out.contrast = look.at("contrast").get<double>();
  out.saturation = look.at("saturation").get<double>();
  out.warmth = look.at("warmth").get<double>();
  out.vignette = look.at("vignette").get<double>();
  out.sharpen = look.at("sharpen").get<double>();
  out.grayscale = look.at("grayscale").get<bool>();
  out.speed = look.at("speed").get<double>();
  return out;
}

// "failed" is the item count minus the successes. For example, three items with two ok give
// succeeded 2 and failed 1. Absent optional fields become JSON null, so every entry keeps the same
// keys in the same order.
ordered_json video_export_report_to_json(const core::Identifier& asset_id,
                                         const media::VideoExportResult& result) {
  ordered_json items = ordered_json::array();
  std::uint32_t succeeded = 0;
  for (const auto& item : result.items) {
    if (item.ok) ++succeeded;
    ordered_json entry = ordered_json::object();
    entry["markId"] = item.mark_id;
    entry["kind"] = std::string(core::mark_kind_text(item.kind));
    entry["fileName"] = item.file_name;
    entry["ok"] = item.ok;
    entry["error"] = item.error ? ordered_json(*item.error) : ordered_json(nullptr);
    entry["verifiedDurationMs"] =
        item.verified_duration_ms ? ordered_json(*item.verified_duration_ms) : ordered_json(nullptr);
    entry["byteSize"] = item.byte_size;
    items.push_back(std::move(entry));
  }
  ordered_json out = ordered_json::object();
  out["assetId"] = core::identifier_text(asset_id);
  out["items"] = std::move(items);
  out["succeeded"] = succeeded;
  out["failed"] = static_cast<std::uint32_t>(result.items.size()) - succeeded;
  out["planFile"] = result.plan_file ? ordered_json(*result.plan_file) : ordered_json(nullptr);
  return out;
}

// Each argument check answers the responder and returns before any blocking work is queued.
Task<void> video_export_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto asset_id = parse_asset_id(call.args.at("assetId").get_ref<const std::string&>());
  if (!asset_id) {
    answer(call.responder, tl::unexpected(std::move(asset_id.error())));
    co_return;
  }
  // Only an absolute folder reaches FFmpeg: a relative one would be read against the process's folder.
  auto destination = read_path_argument(call.args, "destination", "video_export", kChooseFolder);
  if (!destination) {
    answer(call.responder, tl::unexpected(std::move(destination.error())));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  ExportJob job{VideoCallStart{*asset_id, std::move(*owner)}, std::move(*destination),
                video_look_argument(call.args)};
  // Copying the shared_ptr keeps AppState alive for the lambda. The job is moved in, so the
  // coroutine's locals are not needed once the work starts.
  auto work = guarded_video_work([state, job = std::move(job)]() { return run_export(state, job); });
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
