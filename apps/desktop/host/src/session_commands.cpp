/*
 * Session commands: create, list, get, rename, set status, remove assets and metrics, plus the
 * session JSON form and argument parsing other commands use. Some commands go through with_owner,
 * which reads the signed-in owner and then runs work on the blocking pool that opens the catalog
 * itself. Others hand a body to on_owned_session, or parse everything first and call run_blocking
 * directly. Every catalog access passes the owner, so a session of another owner is never listed
 * or changed.
 */
#include "lumivane/desktop/session_commands.h"

#include <utility>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/session_bookkeeping.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;
using Owner = std::optional<std::string>;

// A listing stops after this many sessions.
constexpr std::size_t kListLimit = 200;
// Stamped on every new session, together with the app version below.
constexpr std::string_view kPipelineVersion = "1";
constexpr std::string_view kAppVersion = "0.1.1";

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

// Runs `work(owner)` on the pool for blocking work once the owner is read.
template <typename Work>
Task<void> with_owner(std::shared_ptr<AppState> state, CommandCall call, Work work) {
  // Unlike the project helper, the work receives only the owner and opens the catalog on its own.
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  auto bound = [work = std::move(work), owner = std::move(*owner)]() -> CommandResult { return work(owner); };
  auto result = co_await run_blocking(call.name, std::move(bound));
  answer(call.responder, std::move(result));
}

// Takes the owner's session ids, then reloads each through session_for_owner and skips ids it no
// longer finds. An id that fails to parse fails the whole list.
CommandResult list_sessions(catalog::CatalogConnection& connection, const Owner& owner) {
  auto ids = catalog::session_ids_of_owner(connection, owner);
  if (!ids) return catalog_failed(std::move(ids.error()));
  ordered_json out = ordered_json::array();
  for (const std::string& text : *ids) {
    auto id = core::parse_identifier(text);
    if (!id) return catalog_failed(catalog::CatalogError(std::move(id.error())));
    auto session = catalog::session_for_owner(connection, *id, owner);
    if (!session) return catalog_failed(std::move(session.error()));
    if (!*session) continue;
    out.push_back(session_to_json(**session));
    // The check follows the push, so at most exactly 200 sessions are answered.
    if (out.size() == kListLimit) break;
  }
  return out;
}

CommandResult session_metrics_of(catalog::CatalogConnection& connection, const core::Session& session) {
  using catalog::SessionCount;
  // Indexed by position in kOrder; its ten slots match the ten counts.
  std::uint64_t values[10] = {};
  // The query order is fixed so that the first failing one decides the error.
  constexpr SessionCount kOrder[] = {SessionCount::Assets,          SessionCount::Analysed,
                                     SessionCount::Scored,          SessionCount::Recommended,
                                     SessionCount::Accepted,        SessionCount::Rejected,
                                     SessionCount::Overrides,       SessionCount::AnalysisDurationMs,
                                     SessionCount::IngestElapsedMs, SessionCount::Exported};
  for (std::size_t i = 0; i < std::size(kOrder); ++i) {
    // Without a catalog there is nothing to count, so the asset count stays 0 and is never
    // queried.
    if (kOrder[i] == SessionCount::Assets && !session.catalog_id) continue;
    auto value = catalog::query_count(connection, kOrder[i], session.id);
    if (!value) return catalog_failed(std::move(value.error()));
    values[i] = *value;
  }
  auto finished = catalog::first_export_finished_at(connection, session.id);
  if (!finished) return catalog_failed(std::move(finished.error()));
  // Empty when elapsed_ms_between gives no value, which is answered as null below.
  const auto to_result = catalog::elapsed_ms_between(*finished, session.created_at);

  ordered_json out = ordered_json::object();
  out["assets"] = values[0];
  out["analysed"] = values[1];
  out["scored"] = values[2];
  out["recommended"] = values[3];
  out["accepted"] = values[4];
  out["rejected"] = values[5];
  out["overrides"] = values[6];
  out["exported"] = values[9];
  // Index 8 is IngestElapsedMs and index 7 is AnalysisDurationMs; their sum is reported as one
  // figure.
  out["analysisMs"] = values[8] + values[7];
  out["timeToResultMs"] = to_result ? ordered_json(*to_result) : ordered_json();
  return out;
}

}  // namespace

// An absent owner or catalog id becomes JSON null.
ordered_json session_to_json(const core::Session& session) {
  ordered_json out = ordered_json::object();
  out["id"] = core::identifier_text(session.id);
  out["ownerId"] = session.owner_id ? ordered_json(*session.owner_id) : ordered_json();
  out["catalogId"] =
      session.catalog_id ? ordered_json(core::identifier_text(*session.catalog_id)) : ordered_json();
  out["name"] = session.name;
  out["status"] = std::string(core::session_status_text(session.status));
  out["createdAt"] = session.created_at;
  out["updatedAt"] = session.updated_at;
  out["pipelineVersion"] = session.pipeline_version;
  out["appVersion"] = session.app_version;
  return out;
}

// Accepts a plain string, or an object with exactly one key whose value is null, in which case the
// key is the status text. Anything else, or text session_status_exact does not match, gives
// nullopt.
std::optional<core::SessionStatus> session_status_argument(const ordered_json& value) {
  if (value.is_string()) return core::session_status_exact(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    return core::session_status_exact(value.begin().key());
  }
  return std::nullopt;
}

tl::expected<SessionCallStart, core::IpcError> begin_session_call(const AppState& state,
                                                                  const ordered_json& args) {
  // The session id is parsed before the owner is read, so a malformed id is refused even when no
  // one is signed in.
  auto id = catalog::parse_session_id(args.at("sessionId").get_ref<const std::string&>());
  if (!id) return tl::unexpected(std::move(id.error()));
  auto owner = signed_in_owner_id(state);
  if (!owner) return tl::unexpected(std::move(owner.error()));
  return SessionCallStart{*id, std::move(*owner)};
}

Task<void> session_create_command(std::shared_ptr<AppState> state, CommandCall call) {
  // get<std::string>() throws if the name is missing or not a string.
  std::string typed = call.args.at("name").get<std::string>();
  auto work = [catalog = state->catalog, typed = std::make_shared<const std::string>(std::move(typed))](
                  const Owner& owner) -> CommandResult {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      core::Session session;
      // One timestamp serves as both created_at and updated_at.
      session.created_at = core::rfc3339_text(core::now_utc());
      session.updated_at = session.created_at;
      session.id = core::new_identifier();
      session.name = std::string(core::trim_white_space(*typed));
      // The word stays English: this default only appears when a caller other than the page sends a blank.
      if (session.name.empty()) session.name = "Session " + session.created_at.substr(0, 10);
      session.status = core::SessionStatus::Draft;
      session.pipeline_version = std::string(kPipelineVersion);
      session.app_version = std::string(kAppVersion);
      session.owner_id = owner;
      // An insert failure answers the catalog error, and the session is not returned.
      if (auto inserted = catalog::insert_session(connection, session); !inserted) {
        return catalog_failed(std::move(inserted.error()));
      }
      return session_to_json(session);
    });
  };
  return with_owner(std::move(state), std::move(call), std::move(work));
}

Task<void> session_list_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The listing runs inside with_catalog using the owner read by with_owner.
  auto work = [catalog = state->catalog](const Owner& owner) -> CommandResult {
    return with_catalog(
        catalog, [&](catalog::CatalogConnection& connection) { return list_sessions(connection, owner); });
  };
  return with_owner(std::move(state), std::move(call), std::move(work));
}

Task<void> session_get_command(std::shared_ptr<AppState> state, CommandCall call) {
  // Answers the stored session in its JSON form once on_owned_session has found it.
  auto body = [](catalog::CatalogConnection&, const core::Session& session) -> CommandResult {
    return session_to_json(session);
  };
  return on_owned_session(std::move(state), std::move(call), body);
}

Task<void> session_rename_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The name is trimmed before the work runs.
  auto name = std::make_shared<const std::string>(
      core::trim_white_space(call.args.at("name").get_ref<const std::string&>()));
  auto body = [name](catalog::CatalogConnection& connection, const core::Session& session) -> CommandResult {
    // A blank name answers false and writes nothing.
    if (name->empty()) return ordered_json(false);
    if (auto renamed = catalog::rename_session(connection, session.id, *name); !renamed) {
      return catalog_failed(std::move(renamed.error()));
    }
    return ordered_json(true);
  };
  return on_owned_session(std::move(state), std::move(call), body);
}

Task<void> session_set_status_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The dispatcher has already refused anything that is not a status.
  const core::SessionStatus status = *session_status_argument(call.args.at("status"));
  // Answers null JSON once the status is stored.
  auto body = [status](catalog::CatalogConnection& connection,
                       const core::Session& session) -> CommandResult {
    if (auto set = catalog::set_session_status(connection, session.id, status); !set) {
      return catalog_failed(std::move(set.error()));
    }
    return ordered_json();
  };
  return on_owned_session(std::move(state), std::move(call), body);
}

Task<void> session_remove_assets_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto start = begin_session_call(*state, call.args);
  if (!start) {
    answer(call.responder, tl::unexpected(std::move(start.error())));
    co_return;
  }
  auto asset_ids = std::make_shared<std::vector<core::Identifier>>();
  // Every id is parsed before any work starts; the first bad one refuses the whole call.
  for (const auto& entry : call.args.at("assetIds")) {
    auto id = parse_asset_id(entry.get_ref<const std::string&>());
    if (!id) {
      answer(call.responder, tl::unexpected(std::move(id.error())));
      co_return;
    }
    asset_ids->push_back(*id);
  }
  auto work = [catalog = state->catalog, start = std::make_shared<const SessionCallStart>(std::move(*start)),
               asset_ids]() -> CommandResult {
    return with_catalog(catalog, [&](catalog::CatalogConnection& connection) -> CommandResult {
      auto session = catalog::load_owned_session(connection, start->session_id, start->owner);
      if (!session) return tl::unexpected(std::move(session.error()));
      // Without a catalog no asset can belong to the session, so the answer is 0.
      if (!session->catalog_id) return ordered_json(0);
      // Every photo is checked before the first is taken out, so a bad list changes nothing.
      for (const core::Identifier& id : *asset_ids) {
        auto asset = catalog::catalog_asset_by_id(connection, id);
        if (!asset) return catalog_failed(std::move(asset.error()));
        // Each asset must exist and sit in this session's catalog.
        if (!*asset || (*asset)->catalog_id != *session->catalog_id) {
          return tl::unexpected(
              core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no está disponible."));
        }
      }
      // One timestamp is shared by every removal of this call.
      const std::string removed_at = core::rfc3339_text(core::now_utc());
      std::uint64_t inserted = 0;
      for (const core::Identifier& id : *asset_ids) {
        auto added = catalog::remove_session_asset(connection, session->id, id, removed_at);
        if (!added) return catalog_failed(std::move(added.error()));
        // Only removals that remove_session_asset reports as added are counted, so the answer can
        // be lower than the list length.
        if (*added) ++inserted;
      }
      return ordered_json(inserted);
    });
  };
  auto result = co_await run_blocking(call.name, std::move(work));
  answer(call.responder, std::move(result));
}

Task<void> session_metrics_command(std::shared_ptr<AppState> state, CommandCall call) {
  // session_metrics_of already has the body signature that on_owned_session expects, so it is
  // passed directly.
  return on_owned_session(std::move(state), std::move(call), session_metrics_of);
}

}  // namespace lumivane::desktop
