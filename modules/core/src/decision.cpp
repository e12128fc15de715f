/*
 * Serializes a Decision as an ordered JSON object with camelCase keys, identifiers and the verdict
 * written as text; key order follows these assignments.
 */
#include "lumivane/core/decision.h"

namespace lumivane::core {

nlohmann::ordered_json decision_to_json(const Decision& decision) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["assetId"] = identifier_text(decision.asset_id);
  out["sessionId"] = identifier_text(decision.session_id);
  out["verdict"] = std::string(verdict_text(decision.verdict));
  out["recommended"] = decision.recommended;
  out["scoreAtDecision"] = decision.score_at_decision;
  out["scorerVersion"] = decision.scorer_version;
  out["decidedAt"] = decision.decided_at;
  return out;
}

}  // namespace lumivane::core
