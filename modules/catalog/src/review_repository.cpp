/*
 * Writes curation outcomes and reviewer decisions for a session into the scores and decisions
 * tables, and reads one score back. save_recommendations runs one transaction that reuses a single
 * prepared UPDATE for every curated item and reports the stage that failed. score_snapshot and
 * upsert_decision are single statements whose SQLite failures become CatalogError through fail.
 */
#include "lumivane/catalog/review_repository.h"

#include "sql_result.h"

namespace lumivane::catalog {

namespace {

constexpr std::string_view kUpdateRecommended =
    "UPDATE scores SET recommended = ?3 WHERE session_id = ?1 AND asset_id = ?2";

// Pairs a SQL failure with the stage it happened in, so callers can tell a failed BEGIN from a
// failed UPDATE or COMMIT.
tl::unexpected<RecommendationSaveError> stopped(RecommendationStage stage, SqliteError error) {
  return tl::unexpected(RecommendationSaveError{stage, CatalogError(std::move(error))});
}

}  // namespace

tl::expected<void, RecommendationSaveError> save_recommendations(CatalogConnection& connection,
                                                                 const core::Identifier& session_id,
                                                                 const core::CurationReport& report) {
  if (auto begun = connection.execute_batch("BEGIN DEFERRED"); !begun) {
    return stopped(RecommendationStage::Begin, std::move(begun.error()));
  }
  // Every failure after BEGIN goes through here; the rollback's own result is discarded, so the
  // error reported is the one that stopped the save.
  const auto rolled_back = [&](RecommendationStage stage, SqliteError error) {
    (void)connection.execute_batch("ROLLBACK");
    return stopped(stage, std::move(error));
  };
  {
    auto update = connection.prepare(kUpdateRecommended);
    if (!update) return rolled_back(RecommendationStage::Update, std::move(update.error()));
    const std::string session_text = core::identifier_text(session_id);
    // An item with no matching scores row updates nothing and still succeeds, so only scored
    // assets change; an empty report commits an empty transaction.
    for (const core::CuratedItem& item : report.items) {
      // The statement is reset before each bind so it can be stepped again; recommended becomes 1
      // for the Good bucket and 0 for every other bucket.
      auto ran = update->reset()
                     .and_then([&] {
                       return update->bind_all(session_text, core::identifier_text(item.asset_id),
                                               std::int64_t{item.bucket == core::Bucket::Good ? 1 : 0});
                     })
                     .and_then([&] { return update->step(); });
      if (!ran) return rolled_back(RecommendationStage::Update, std::move(ran.error()));
    }
  }  // the statement is finalised before the commit
  if (auto committed = connection.execute_batch("COMMIT"); !committed) {
    return rolled_back(RecommendationStage::Commit, std::move(committed.error()));
  }
  return {};
}

CatalogResult<ScoreSnapshot> score_snapshot(CatalogConnection& connection, const core::Identifier& session_id,
                                            const core::Identifier& asset_id) {
  auto found = connection.query_optional(
      "SELECT recommended, value, scorer_version FROM scores WHERE session_id = ?1 AND asset_id = ?2",
      [](const SqliteRow& row) -> SqlResult<ScoreSnapshot> {
        ScoreSnapshot s;
        SQL_TRY_ASSIGN(recommended, row.integer(0));
        SQL_TRY_ASSIGN(value, row.real(1));
        SQL_TRY_ASSIGN(scorer_version, row.text(2));
        s.recommended = recommended != 0;
        s.value = value;
        s.scorer_version = std::move(scorer_version);
        return s;
      },
      core::identifier_text(session_id), core::identifier_text(asset_id));
  if (!found) return fail(found.error());
  // A missing scores row for the pair is not an error: a default-constructed snapshot is returned
  // instead.
  return found->value_or(ScoreSnapshot{});
}

CatalogResult<void> upsert_decision(CatalogConnection& connection, const core::Decision& decision) {
  // Deciding the same asset again in the same session overwrites every column except the key pair;
  // this ON CONFLICT target needs a unique index on (session_id, asset_id).
  auto written = connection.execute(
      "INSERT INTO decisions (asset_id, session_id, verdict, recommended, score_at_decision, "
      "scorer_version,\n"
      "decided_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
      "ON CONFLICT (session_id, asset_id) DO UPDATE SET verdict = excluded.verdict,\n"
      "recommended = excluded.recommended, score_at_decision = excluded.score_at_decision,\n"
      "scorer_version = excluded.scorer_version, decided_at = excluded.decided_at",
      core::identifier_text(decision.asset_id), core::identifier_text(decision.session_id),
      core::verdict_text(decision.verdict), std::int64_t{decision.recommended ? 1 : 0},
      decision.score_at_decision, decision.scorer_version, decision.decided_at);
  if (!written) return fail(written.error());
  return {};
}

}  // namespace lumivane::catalog
