/*
 * Implements the catalogue commands: listing catalogues (all visible, active or archived), listing
 * a catalogue's assets, and archiving or restoring one, plus the JSON shapes for catalogue
 * summaries and asset records. Each command first resolves the signed-in owner (and any catalogue
 * id) on the coroutine and answers at once if that fails. It then hands a lambda to run_blocking
 * that does all of its catalogue access inside with_catalog. Catalogue errors are mapped through
 * catalog_error_to_ipc, and a catalogue the owner may not see is answered with the InvalidInput
 * unavailable message.
 */
#include "lumivane/desktop/catalog_commands.h"

#include <algorithm>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/core/asset_kind.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;
using Owner = std::optional<std::string>;
using OwnerCheck = catalog::CatalogResult<bool> (*)(catalog::CatalogConnection&, const core::Identifier&,
                                                    const Owner&);
using ArchiveChange = catalog::CatalogResult<bool> (*)(catalog::CatalogConnection&, const core::Identifier&);

// Absent text becomes JSON null rather than an empty string, so "never set" and "set to empty"
// stay distinct in the answer.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json();
}

// Shared answer for a catalogue the owner may not touch; it carries InvalidInput, not a permission
// code.
tl::unexpected<core::IpcError> catalog_unavailable() {
  return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, "Ese catálogo no está disponible."));
}

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

// Reads `catalogId` with at(), so the key must be present; the dispatcher's argument tables have
// already required it as a string, leaving only the identifier syntax to fail here.
tl::expected<core::Identifier, core::IpcError> parse_catalog_id(const ordered_json& args) {
  auto id = core::parse_identifier(args.at("catalogId").get<std::string>());
  if (!id) {
    return tl::unexpected(
        core::command_error(IpcErrorCode::InvalidInput, "Ese identificador de catálogo no es válido."));
  }
  return *id;
}

// The summaries (in listing order) for which `keep` holds.
template <typename Keep>
CommandResult filtered_summaries(catalog::CatalogConnection& connection, Keep&& keep) {
  // A listing error aborts the whole answer, and so does the first error from `keep`, discarding
  // any summaries already gathered.
  auto summaries = catalog::list_catalog_summaries(connection);
  if (!summaries) return catalog_failed(std::move(summaries.error()));
  ordered_json out = ordered_json::array();
  for (const auto& summary : *summaries) {
    // Only a `true` result keeps the summary; `false` just skips it.
    auto kept = keep(summary);
    if (!kept) return catalog_failed(std::move(kept.error()));
    if (*kept) out.push_back(catalog_summary_to_json(summary));
  }
  return out;
}

// Lists the catalogues in state Active or Archived (chosen by `archived`) that the signed-in owner
// owns: one state query per catalogue, plus an ownership query only for those whose state matches.
Task<void> list_by_archive_state(std::shared_ptr<AppState> state, CommandCall call, bool archived) {
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  const auto wanted = archived ? catalog::CatalogState::Archived : catalog::CatalogState::Active;
  // Captures by value so the work does not refer to the coroutine's locals once it is handed to
  // run_blocking.
  auto work = [catalog = state->catalog, owner = *owner, wanted] {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) {
      return filtered_summaries(connection,
                                [&](const catalog::CatalogSummary& summary) -> catalog::CatalogResult<bool> {
                                  auto current = catalog::catalog_state(connection, summary.id);
                                  if (!current) return tl::unexpected(std::move(current.error()));
                                  // A state mismatch excludes the catalogue without asking about
                                  // ownership.
                                  if (*current != wanted) return false;
                                  return catalog::catalog_owned_by(connection, summary.id, owner);
                                });
    });
  };
  // Whatever the work returns, value or error, goes straight to the responder.
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

// Archives or restores one catalogue. `may_change` decides whether the signed-in owner may touch it (when
// not, it answers as unavailable, the same as an unknown one); the answer is what `change` returns.
Task<void> change_archive_state(std::shared_ptr<AppState> state, CommandCall call, OwnerCheck may_change,
                                ArchiveChange change) {
  // The id is parsed before the owner is read, so a malformed id is reported even when the session
  // cannot be read.
  auto catalog_id = parse_catalog_id(call.args);
  if (!catalog_id) {
    answer(call.responder, tl::unexpected(catalog_id.error()));
    co_return;
  }
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  auto work = [catalog = state->catalog, owner = *owner, id = *catalog_id, may_change, change] {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      // A failed check answers with the mapped catalogue error; a negative check answers as
      // unavailable, and `change` is not called in either case.
      auto allowed = may_change(connection, id, owner);
      if (!allowed) return catalog_failed(std::move(allowed.error()));
      if (!*allowed) return catalog_unavailable();
      auto changed = change(connection, id);
      if (!changed) return catalog_failed(std::move(changed.error()));
      return ordered_json(*changed);
    });
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

}  // namespace

// Builds a summary object with camelCase keys, in the order written; an unset last-indexed time is
// null.
ordered_json catalog_summary_to_json(const catalog::CatalogSummary& summary) {
  ordered_json out = ordered_json::object();
  out["id"] = core::identifier_text(summary.id);
  out["name"] = summary.name;
  out["rootPath"] = summary.root_path;
  out["assetCount"] = summary.asset_count;
  out["totalBytes"] = summary.total_bytes;
  out["lastIndexedAt"] = text_or_null(summary.last_indexed_at);
  return out;
}

// The asset kind is sent by its name; the metadata and still blocks are null when the record lacks
// them, otherwise converted by the core helpers.
ordered_json asset_record_to_json(const catalog::AssetRecord& asset) {
  ordered_json out = ordered_json::object();
  out["id"] = core::identifier_text(asset.id);
  out["catalogId"] = core::identifier_text(asset.catalog_id);
  out["sourcePath"] = asset.source_path;
  out["fileName"] = asset.file_name;
  out["kind"] = std::string(core::asset_kind_name(asset.kind));
  out["byteSize"] = asset.byte_size;
  out["contentHash"] = asset.content_hash;
  out["modifiedAt"] = text_or_null(asset.modified_at);
  out["indexedAt"] = asset.indexed_at;
  out["metadata"] = asset.metadata ? core::media_metadata_to_json(*asset.metadata) : ordered_json();
  out["still"] = asset.still ? core::still_metadata_to_json(*asset.still) : ordered_json();
  return out;
}

// No requested limit means 500; any request is clamped into 1..2000, so 0 becomes 1 and 5000
// becomes 2000.
std::uint32_t effective_asset_limit(std::optional<std::uint32_t> requested) {
  if (!requested) return 500;
  return std::clamp<std::uint32_t>(*requested, 1, 2000);
}

Task<void> catalog_list_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  auto work = [catalog = state->catalog, owner = *owner] {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) {
      // Unlike the active and archived listings, this filter asks only catalog_visible, with no
      // state lookup of its own.
      return filtered_summaries(connection, [&](const catalog::CatalogSummary& summary) {
        return catalog::catalog_visible(connection, summary.id, owner);
      });
    });
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> catalog_list_active_command(std::shared_ptr<AppState> state, CommandCall call) {
  return list_by_archive_state(std::move(state), std::move(call), false);
}

Task<void> catalog_list_archived_command(std::shared_ptr<AppState> state, CommandCall call) {
  return list_by_archive_state(std::move(state), std::move(call), true);
}

Task<void> catalog_list_assets_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The catalogue id is checked before the owner; the first failure is the answer.
  auto catalog_id = parse_catalog_id(call.args);
  if (!catalog_id) {
    answer(call.responder, tl::unexpected(catalog_id.error()));
    co_return;
  }
  // A missing or null `limit` leaves the request empty, which effective_asset_limit turns into
  // 500; any number sent has already passed the dispatcher's u32 range check.
  std::optional<std::uint32_t> requested;
  if (call.args.contains("limit") && !call.args["limit"].is_null())
    requested = call.args["limit"].get<std::uint32_t>();
  const std::uint32_t limit = effective_asset_limit(requested);
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(owner.error()));
    co_return;
  }
  auto work = [catalog = state->catalog, owner = *owner, id = *catalog_id, limit] {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      // Visibility is checked before listing, so assets are only read for a catalogue the owner
      // can see.
      auto visible = catalog::catalog_visible(connection, id, owner);
      if (!visible) return catalog_failed(std::move(visible.error()));
      if (!*visible) return catalog_unavailable();
      auto assets = catalog::list_catalog_assets(connection, id, limit);
      if (!assets) return catalog_failed(std::move(assets.error()));
      ordered_json out = ordered_json::array();
      for (const auto& asset : *assets) out.push_back(asset_record_to_json(asset));
      return out;
    });
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

// Archiving is allowed only on a catalogue visible to the signed-in owner.
Task<void> catalog_archive_command(std::shared_ptr<AppState> state, CommandCall call) {
  return change_archive_state(std::move(state), std::move(call), catalog::catalog_visible,
                              catalog::archive_catalog);
}

// Owned rather than visible: an archived catalogue is not visible, and restoring it must still be possible.
Task<void> catalog_restore_command(std::shared_ptr<AppState> state, CommandCall call) {
  return change_archive_state(std::move(state), std::move(call), catalog::catalog_owned_by,
                              catalog::unarchive_catalog);
}

}  // namespace lumivane::desktop
