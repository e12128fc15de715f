/*
 * Scores, lists and records verdicts on a session's photos. Each command hands a body to
 * on_owned_session, which gives it the catalog connection and the loaded session. Curate reads up
 * to 100,000 asset rows, builds a curation report and saves its recommendations before answering
 * with that report. Review reads up to 20,000 rows and answers one JSON item per row. Decide
 * parses both ids first, then upserts one decision stamped with the asset's current score
 * snapshot. A session with no catalog id gets an empty report, an empty array or the "not
 * available" refusal.
 */
#include "lumivane/desktop/session_review_commands.h"

#include <utility>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/review_repository.h"
#include "lumivane/catalog/session_curation.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/curation.h"
#include "lumivane/core/decision.h"
#include "lumivane/core/log.h"
#include "lumivane/core/timestamp.h"
#include "lumivane/desktop/catalog_commands.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/session_commands.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;

constexpr std::string_view kTarget = "lumivane_desktop_lib::commands";
constexpr std::uint32_t kCurationRowLimit = 100'000;
constexpr std::uint32_t kReviewRowLimit = 20'000;

// Turns a catalog failure into the IPC error the page receives, as the unexpected side of a
// CommandResult.
tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

// Answers an argument refusal as a Task, so decide can return it at once, before any session
// lookup or blocking work begins.
Task<void> refused(CommandCall call, core::IpcError error) {
  answer(call.responder, tl::unexpected(std::move(error)));
  co_return;
}

CommandResult curate(catalog::CatalogConnection& connection, const core::Session& session) {
  // A session with no catalog has no rows to score, so an empty report is answered and nothing is
  // saved.
  if (!session.catalog_id) return core::curation_report_to_json(core::CurationReport{});
  auto rows = catalog::session_asset_rows(connection, session.id, *session.catalog_id, kCurationRowLimit);
  if (!rows) return catalog_failed(std::move(rows.error()));
  const core::CurationReport report = catalog::curate_session_rows(*rows);
  auto saved = catalog::save_recommendations(connection, session.id, report);
  if (!saved) {
    auto& failure = saved.error();
    // Only an Update failure passes its catalog error on to the page. A failure to open or commit
    // the transaction is logged, and the page gets the generic local-resource error.
    switch (failure.stage) {
      case catalog::RecommendationStage::Begin:
        LV_LOG_ERROR(kTarget, "could not open the curation transaction",
                     {"error", catalog::catalog_error_text(failure.error)});
        return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
      case catalog::RecommendationStage::Update:
        return catalog_failed(std::move(failure.error));
      case catalog::RecommendationStage::Commit:
        LV_LOG_ERROR(kTarget, "could not save the curation",
                     {"error", catalog::catalog_error_text(failure.error)});
        return tl::unexpected(core::command_error_default(IpcErrorCode::LocalResource));
    }
  }
  // The answer is the report computed before saving, so it matches what was written.
  return core::curation_report_to_json(report);
}

CommandResult review(catalog::CatalogConnection& connection, const core::Session& session) {
  ordered_json out = ordered_json::array();
  // A session without a catalog answers an empty array, not an error.
  if (!session.catalog_id) return out;
  auto rows = catalog::session_asset_rows(connection, session.id, *session.catalog_id, kReviewRowLimit);
  if (!rows) return catalog_failed(std::move(rows.error()));
  for (const catalog::SessionAssetRow& row : *rows) {
    ordered_json item = ordered_json::object();
    item["asset"] = asset_record_to_json(row.asset);
    // Signals, score and verdict are each null when the row lacks them, so every item carries the
    // same four keys.
    item["signals"] = row.signals ? core::image_signals_to_json(*row.signals) : ordered_json();
    item["score"] = row.score ? core::score_to_json(row.asset.id, session.id, *row.score) : ordered_json();
    item["verdict"] =
        row.verdict ? ordered_json(std::string(core::verdict_text(*row.verdict))) : ordered_json();
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Task<void> session_curate_command(std::shared_ptr<AppState> state, CommandCall call) {
  return on_owned_session(std::move(state), std::move(call), curate);
}

Task<void> session_review_command(std::shared_ptr<AppState> state, CommandCall call) {
  return on_owned_session(std::move(state), std::move(call), review);
}

Task<void> session_decide_command(std::shared_ptr<AppState> state, CommandCall call) {
  // The dispatcher has refused any verdict but the three names.
  const core::Verdict verdict = core::parse_verdict(call.args.at("verdict").get_ref<const std::string&>());
  // The session id is checked before the asset id, so a call with both wrong names the session.
  if (auto session_id = catalog::parse_session_id(call.args.at("sessionId").get_ref<const std::string&>());
      !session_id) {
    // refused takes the moved call, so nothing after this point in the method may use call.
    return refused(std::move(call), std::move(session_id.error()));
  }
  auto asset_id = parse_asset_id(call.args.at("assetId").get_ref<const std::string&>());
  if (!asset_id) return refused(std::move(call), std::move(asset_id.error()));
  // The body captures only the parsed asset id and the verdict. The session comes from
  // on_owned_session.
  auto body = [asset = *asset_id, verdict](catalog::CatalogConnection& connection,
                                           const core::Session& session) -> CommandResult {
    const auto unavailable = [] {
      return tl::unexpected(
          core::command_error(IpcErrorCode::InvalidInput, "Ese archivo no está disponible."));
    };
    if (!session.catalog_id) return unavailable();
    auto record = catalog::catalog_asset_by_id(connection, asset);
    if (!record) return catalog_failed(std::move(record.error()));
    // An unknown asset and an asset from another catalog get the same refusal.
    if (!*record || (*record)->catalog_id != *session.catalog_id) return unavailable();
    auto snapshot = catalog::score_snapshot(connection, session.id, asset);
    if (!snapshot) return catalog_failed(std::move(snapshot.error()));
    core::Decision decision;
    decision.asset_id = asset;
    decision.session_id = session.id;
    decision.verdict = verdict;
    // The decision keeps the score as it stood when decided: the recommendation flag, the value
    // and the scorer version, all taken from the snapshot.
    decision.recommended = snapshot->recommended;
    decision.score_at_decision = snapshot->value;
    decision.scorer_version = std::move(snapshot->scorer_version);
    decision.decided_at = core::rfc3339_text(core::now_utc());
    // The decision JSON is answered only after upsert_decision succeeds. If the write fails, the
    // catalog error is answered instead.
    if (auto written = catalog::upsert_decision(connection, decision); !written) {
      return catalog_failed(std::move(written.error()));
    }
    return core::decision_to_json(decision);
  };
  return on_owned_session(std::move(state), std::move(call), std::move(body));
}

}  // namespace lumivane::desktop
