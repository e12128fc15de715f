#pragma once

#include <string>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/core/curation.h"
#include "lumivane/core/decision.h"
#include "lumivane/core/identifier.h"

namespace lumivane::catalog {

// Where saving a curation's recommendations stopped.
enum class RecommendationStage { Begin, Update, Commit };

struct RecommendationSaveError {
  RecommendationStage stage = RecommendationStage::Begin;
  CatalogError error;
};

// Sets `recommended` of the session's score rows to true exactly for the report's GOOD items, in report
// order, all in one transaction: a failure at any step rolls back and leaves every recommendation as it was.
// Rows of photos the report does not list are untouched.
tl::expected<void, RecommendationSaveError> save_recommendations(CatalogConnection& connection,
                                                                 const core::Identifier& session_id,
                                                                 const core::CurationReport& report);

// What stands for a photo at the moment of a decision: recommended false, value 0 and an empty scorer version
// without a score row.
struct ScoreSnapshot {
  bool recommended = false;
  double value = 0;
  std::string scorer_version;
};
CatalogResult<ScoreSnapshot> score_snapshot(CatalogConnection& connection, const core::Identifier& session_id,
                                            const core::Identifier& asset_id);

// Inserts the decision, or replaces every column but the pair of an earlier one.
CatalogResult<void> upsert_decision(CatalogConnection& connection, const core::Decision& decision);

}  // namespace lumivane::catalog
