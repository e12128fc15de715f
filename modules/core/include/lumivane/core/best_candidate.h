#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/core/bucket.h"
#include "lumivane/core/identifier.h"

namespace lumivane::core {

// How a photo looks, measured on its GRID preview; each 0..1.
struct LookMeasures {
  double colorfulness = 0;
  double isolation = 0;
  double placement = 0;

  friend bool operator==(const LookMeasures&, const LookMeasures&) = default;
};

// Faces and eyes of a photo.
struct FaceSummary {
  std::uint32_t faces = 0;  // faces tall enough to count
  std::uint32_t eyes_checked = 0;
  std::uint32_t eyes_closed = 0;
  std::uint32_t doubtful = 0;
  std::optional<double> subject_sharpness;
  bool deep = false;  // from the finalist measurement on the source file rather than the analysis

  friend bool operator==(const FaceSummary&, const FaceSummary&) = default;
};

// The AI critique a candidate may carry: score 0..100, people and closed eyes counted by the service.
struct CandidateAi {
  double score = 0;
  std::uint32_t people = 0;
  std::uint32_t eyes_closed = 0;

  friend bool operator==(const CandidateAi&, const CandidateAi&) = default;
};

// One photo a best-N choice may pick.
struct Candidate {
  Identifier asset_id;
  Bucket bucket = Bucket::Good;
  double score = 0;  // 0 when the photo has no score row
  std::optional<LookMeasures> look;
  std::optional<FaceSummary> faces;
  std::optional<CandidateAi> ai;
  std::optional<std::string> hash;       // perceptual hash, 16 hex digits
  std::optional<std::int64_t> taken_at;  // seconds since 1970
  std::uint32_t sequence = 0;            // position in capture order

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Every key present in declared order; absent optionals and non-finite floats are null.
nlohmann::ordered_json look_measures_to_json(const LookMeasures& look);
nlohmann::ordered_json face_summary_to_json(const FaceSummary& faces);
// The nine keys assetId, bucket, score, look, faces, ai, hash, takenAt, sequence.
nlohmann::ordered_json candidate_to_json(const Candidate& candidate);

}  // namespace lumivane::core
