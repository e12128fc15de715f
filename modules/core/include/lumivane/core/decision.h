#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/core/identifier.h"
#include "lumivane/core/measurement.h"

namespace lumivane::core {

// The user's word on one photo of a session, with the recommendation and score that stood when it was given.
struct Decision {
  Identifier asset_id;
  Identifier session_id;
  Verdict verdict = Verdict::Undecided;
  bool recommended = false;
  double score_at_decision = 0;
  std::string scorer_version;
  std::string decided_at;  // RFC 3339

  friend bool operator==(const Decision&, const Decision&) = default;
};

// The seven keys assetId, sessionId, verdict, recommended, scoreAtDecision, scorerVersion, decidedAt.
nlohmann::ordered_json decision_to_json(const Decision& decision);

}  // namespace lumivane::core
