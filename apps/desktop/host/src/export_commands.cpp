/*
 * Serves three session commands: export to a folder, list recent exports, and export selected
 * photos as a ZIP. Each command starts with `begin_session_call`, runs its catalog and file work
 * on the blocking pool, and answers through the call's responder. A folder export loads the owned
 * session, runs the exporter, writes a manifest on a best-effort basis, and records the export. A
 * ZIP export allows only one job at a time, using the shared `running` flag that `ZipBusy` owns.
 * It builds the entry list while holding the catalog connection, then packs outside it, updating
 * shared progress counters and checking cancellation.
 */
#include "lumivane/desktop/export_commands.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/exporter.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/cancel.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/delivery/output_file.h"
#include "lumivane/delivery/zip_names.h"
#include "lumivane/delivery/zip_pack.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/path_argument.h"
#include "lumivane/desktop/progress.h"
#include "lumivane/desktop/session_commands.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::string_view kCommandsTarget = "lumivane_desktop_lib::commands";
constexpr std::string_view kZipTarget = "lumivane_desktop_lib::export_commands";
// Upper bound on records returned by the recent-exports command.
constexpr std::uint32_t kExportsListed = 50;
// Written into the destination folder on every export, replacing any file of that name already
// there.
constexpr std::string_view kManifestName = "lumivane-manifest.txt";

tl::unexpected<core::IpcError> invalid(std::string_view message) {
  return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, message));
}

// ---- folder export ----------------------------------------------------------------------------------------

CommandResult export_to_folder(const AppState& state, const SessionCallStart& start,
                               const fs::path& destination, const std::string& destination_text) {
  return with_catalog(state.catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    auto session = catalog::load_owned_session(connection, start.session_id, start.owner);
    if (!session) return tl::unexpected(std::move(session.error()));
    auto run = catalog::run_folder_export(connection, *session, destination, destination_text);
    if (!run) return tl::unexpected(std::move(run.error()));
    // A failed manifest write is only logged; the export is still recorded and reported as
    // successful.
    if (auto written = delivery::write_replacing(destination / kManifestName, run->manifest); !written) {
      LV_LOG_WARN(kCommandsTarget, "export manifest could not be written",
                  {"kind", std::string(core::io_error_kind(written.error()))});
    }
    // Recording happens after the files are written, so a failure here returns an error even
    // though the export already exists on disk.
    if (auto recorded = catalog::record_export(connection, run->record); !recorded) {
      return tl::unexpected(catalog::catalog_error_to_ipc(std::move(recorded.error())));
    }
    return catalog::export_record_to_json(run->record);
  });
}

// ---- ZIP export -------------------------------------------------------------------------------------------

struct ZipRequest {
  SessionCallStart start;
  std::vector<std::string> asset_ids;
  // Taken from the caller's "edited" list without checks; `edited_copy` decides which paths are
  // actually used.
  std::vector<std::pair<std::string, std::string>> edited;  // assetId, path
  delivery::ZipDestination destination;
  fs::path bakes;
  // The command's cancel token, polled by the packer through its `cancelled` hook.
  core::CancelToken cancel;
};

core::IpcError zip_export_error(std::string_view kind) {
  // The failure kind goes only to the log; the caller receives a generic LocalResource error.
  LV_LOG_ERROR(kZipTarget, "zip export failed", {"kind", std::string(kind)});
  return core::command_error_default(IpcErrorCode::LocalResource);
}

// The path with its folder resolved through links, so two spellings of one file compare equal.
fs::path resolved_file(const fs::path& path) {
  std::error_code error;
  // Only the folder is canonicalised, because the file itself may not exist yet, as with a ZIP
  // about to be created. If that fails, plain lexical normalisation is used instead.
  fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  if (error) return path.lexically_normal();
  return folder / path.filename();
}

// The edited copy of `asset_id` when it is a file inside the bakes folder, by its resolved path.
std::optional<fs::path> edited_copy(const ZipRequest& request, const std::string& asset_id) {
  // The first pair whose id matches decides the outcome, whether it is accepted or rejected; later
  // pairs with the same id are never looked at.
  for (const auto& [id, path] : request.edited) {
    if (id != asset_id) continue;
    std::error_code error;
    // `canonical` needs the file to exist and resolves links, so a missing file gives no edited
    // copy, and a link cannot point outside bakes unnoticed.
    const fs::path resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    const fs::path bakes = fs::canonical(request.bakes, error);
    // The file must lie strictly inside bakes. For example, data/bakes/a.jpg passes, while the
    // bakes folder itself or /tmp/a.jpg is rejected.
    if (error || resolved == bakes || !catalog::same_or_inside(resolved, bakes)) return std::nullopt;
    return resolved;
  }
  return std::nullopt;
}

tl::expected<std::vector<delivery::ZipSource>, core::IpcError> zip_entries(
    catalog::CatalogConnection& connection, const ZipRequest& request) {
  auto session = catalog::load_owned_session(connection, request.start.session_id, request.start.owner);
  if (!session) return tl::unexpected(std::move(session.error()));
  // A session without a catalog cannot have photos, so this is refused rather than producing an
  // empty ZIP.
  if (!session->catalog_id) return invalid("Este proyecto todavía no tiene fotos.");
  // Resolved once, then compared against each source photo's resolved path.
  const fs::path destination = resolved_file(request.destination.path);
  std::set<std::string> used;
  std::vector<delivery::ZipSource> entries;
  for (const std::string& text : request.asset_ids) {
    auto id = core::parse_identifier(text);
    if (!id) return invalid("Ese identificador de archivo no es válido.");
    auto asset = catalog::catalog_asset_by_id(connection, *id);
    if (!asset) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(asset.error())));
    // Ids that name no asset, or an asset from another catalog, are skipped silently rather than
    // failing the whole export.
    if (!*asset || (*asset)->catalog_id != *session->catalog_id) continue;
    const catalog::AssetRecord& record = **asset;
    // Refuses a destination that would overwrite one of the photos being packed, even when spelled
    // through a different link.
    if (resolved_file(record.source_path) == destination) {
      return invalid("El archivo de destino no puede ser una de tus fotos.");
    }
    // One `used` set is shared by original and edited entries, so names stay unique across the
    // whole archive.
    entries.push_back({delivery::zip_entry_name(used, "", record.file_name), record.source_path});
    if (auto edited = edited_copy(request, text)) {
      entries.push_back({delivery::edited_entry_name(used, record.file_name), *edited});
    }
  }
  // The list may be empty when every id was skipped; `export_zip` turns that into a refusal.
  return entries;
}

CommandResult export_zip(const AppState& state, const ZipRequest& request) {
  const fs::path& destination = request.destination.path;
  struct stat info {};
  // When the destination is not `as_chosen`, anything already at the path is refused. Because
  // `lstat` does not follow links, this includes a dangling link.
  if (!request.destination.as_chosen && ::lstat(destination.c_str(), &info) == 0) {
    return invalid("Ya hay un archivo con ese nombre: elige otro.");
  }
  std::vector<delivery::ZipSource> entries;
  // The catalog connection is held only while the entry list is built; packing runs after
  // `with_catalog` returns.
  auto listed = with_catalog(state.catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
    auto built = zip_entries(connection, request);
    if (!built) return tl::unexpected(std::move(built.error()));
    entries = std::move(*built);
    return ordered_json();
  });
  // Passes on the listing error unchanged.
  if (!listed) return listed;
  if (entries.empty()) return invalid("No hay fotos para exportar.");

  ZipExportProgress& progress = zip_export_progress();
  // Counters are reset for each job. `done` rises as each entry starts, so it counts started
  // entries out of `total`.
  progress.done.store(0);
  progress.total.store(entries.size());
  delivery::ZipPackHooks hooks;
  hooks.cancelled = [&request] { return request.cancel.cancelled(); };
  // The hooks capture `request` and `progress` by reference, which is sound only because
  // `pack_zip` returns before this function does.
  hooks.entry_started = [&progress] { progress.done.fetch_add(1); };
  hooks.unreadable = [](const delivery::ZipSource&, const std::error_code&) {
    LV_LOG_WARN(kZipTarget, "a photo could not be read for the zip");
  };
  auto packed = delivery::pack_zip(destination, entries, request.destination.as_chosen, hooks);
  if (!packed) {
    // A destination taken during packing gets the same reply as the check before packing.
    if (packed.error().what == delivery::ZipPackFailure::What::DestinationTaken) {
      return invalid("Ya hay un archivo con ese nombre: elige otro.");
    }
    return tl::unexpected(zip_export_error(packed.error().kind));
  }
  switch (packed->end) {
    case delivery::ZipPackEnd::Cancelled:
      return invalid("Cancelaste la exportación.");
    // Every entry was unreadable, which usually means the photos were moved after being
    // catalogued.
    case delivery::ZipPackEnd::NothingReadable:
      return invalid("No pude leer ninguna de esas fotos. ¿Se movieron de carpeta?");
    case delivery::ZipPackEnd::Written:
      break;
  }
  ordered_json out = ordered_json::object();
  // The reply holds the archive path plus the file and byte counts reported by the packer.
  out["path"] = destination.string();
  out["files"] = packed->files;
  out["bytes"] = packed->bytes;
  return out;
}

// Holds the one ZIP export's busy flag from a successful exchange until the job ends in any way.
class ZipBusy {
 public:
  static std::optional<ZipBusy> take() {
    // `exchange` returns the previous value, so true means another export already holds the flag
    // and this call gets nothing.
    if (zip_export_progress().running.exchange(true)) return std::nullopt;
    return ZipBusy();
  }
  // The moved-from object gives up ownership, so only one destructor can clear the flag.
  ZipBusy(ZipBusy&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ZipBusy& operator=(ZipBusy&&) = delete;
  ~ZipBusy() { release(); }
  // Safe to call more than once: only the first call, or the destructor when none came first,
  // clears the flag.
  void release() {
    if (std::exchange(held_, false)) zip_export_progress().running.store(false);
  }

 private:
  ZipBusy() = default;
  // Starts true because only `take()` constructs a ZipBusy, and only after it has won the
  // exchange.
  bool held_ = true;
};

std::vector<std::pair<std::string, std::string>> edited_frames(const ordered_json& list) {
  std::vector<std::pair<std::string, std::string>> out;
  // Non-object items, and items lacking a string assetId or path, are skipped without error.
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    const auto id = item.find("assetId");
    const auto path = item.find("path");
    if (id == item.end() || path == item.end() || !id->is_string() || !path->is_string()) continue;
    out.emplace_back(id->get<std::string>(), path->get<std::string>());
  }
  return out;
}

}  // namespace

Task<void> session_export_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto destination =
      read_path_argument(call.args, "destination", "session_export", "Elige una carpeta donde exportar.");
  if (!destination) {
    answer(call.responder, tl::unexpected(std::move(destination.error())));
    co_return;
  }
  // The task holds `state` by shared pointer, which keeps the app state alive while the pool runs
  // the export.
  auto work = [state, start = std::make_shared<const SessionCallStart>(std::move(*start)),
               destination = std::move(*destination),
               text = call.args.at("destination").get<std::string>()]() -> CommandResult {
    return export_to_folder(*state, *start, destination, text);
  };
  auto result = co_await run_blocking("session_export", std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> session_exports_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto work = [catalog = state->catalog,
               start = std::make_shared<const SessionCallStart>(std::move(*start))]() -> CommandResult {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      auto session = catalog::load_owned_session(connection, start->session_id, start->owner);
      if (!session) return tl::unexpected(std::move(session.error()));
      auto records = catalog::recent_exports(connection, start->session_id, kExportsListed);
      if (!records) return tl::unexpected(catalog::catalog_error_to_ipc(std::move(records.error())));
      ordered_json out = ordered_json::array();
      for (const auto& record : *records) out.push_back(catalog::export_record_to_json(record));
      return out;
    });
  };
  auto result = co_await run_blocking("session_exports", std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> session_export_zip_command(std::shared_ptr<AppState> state, CommandCall call) {
  // An empty selection is refused before the destination is read or the busy flag is touched.
  if (call.args.at("assetIds").empty()) {
    answer(call.responder, invalid("No hay fotos para exportar."));
    co_return;
  }
  auto chosen =
      read_path_argument(call.args, "destination", "session_export_zip", "Elige dónde guardar el archivo.");
  if (!chosen) {
    answer(call.responder, tl::unexpected(std::move(chosen.error())));
    co_return;
  }
  // Taken only after argument checks, so malformed requests never make a concurrent export look
  // busy.
  auto busy = ZipBusy::take();
  if (!busy) {
    answer(call.responder, invalid("Ya se está exportando. Espera a que termine."));
    co_return;
  }
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    busy->release();  // before the answer, so a caller that polls next sees the flag clear
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto request = std::make_shared<ZipRequest>();
  request->start = std::move(*start);
  request->asset_ids = call.args.at("assetIds").get<std::vector<std::string>>();
  // The "edited" argument must be present; its entries are filtered by `edited_frames`.
  request->edited = edited_frames(call.args.at("edited"));
  request->destination = delivery::zip_destination(*chosen);
  request->bakes = state->data_dir / "bakes";
  // Taken when the command arrived: a cancel given from then on stops the packing before its next file.
  request->cancel = call.cancel;
  auto work = [state, request]() -> CommandResult { return export_zip(*state, *request); };
  auto result = co_await run_blocking("session_export_zip", std::move(work));
  // Released after the pool work finishes and before the answer, as in the early-error path; if
  // the coroutine ends another way, the destructor clears the flag.
  busy->release();
  answer(call.responder, std::move(result));
}

}  // namespace lumivane::desktop
