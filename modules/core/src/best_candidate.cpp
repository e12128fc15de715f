/*
 * Turns a Candidate and its optional look, face and AI parts into ordered JSON with camelCase keys
 * in insertion order. An absent optional part is written as null rather than left out, so every
 * key always appears.
 */
#include "lumivane/core/best_candidate.h"

namespace lumivane::core {

namespace {
using Json = nlohmann::ordered_json;

// The converter runs only on a present value; an empty optional gives a JSON null.
template <typename T, typename ToJson>
Json or_null(const std::optional<T>& value, ToJson to_json) {
  return value ? to_json(*value) : Json(nullptr);
}
}  // namespace

Json look_measures_to_json(const LookMeasures& look) {
  Json out = Json::object();
  out["colorfulness"] = look.colorfulness;
  out["isolation"] = look.isolation;
  out["placement"] = look.placement;
  return out;
}

Json face_summary_to_json(const FaceSummary& faces) {
  Json out = Json::object();
  out["faces"] = faces.faces;
  out["eyesChecked"] = faces.eyes_checked;
  out["eyesClosed"] = faces.eyes_closed;
  out["doubtful"] = faces.doubtful;
  out["subjectSharpness"] = or_null(faces.subject_sharpness, [](double v) { return Json(v); });
  out["deep"] = faces.deep;
  return out;
}

Json candidate_to_json(const Candidate& candidate) {
  Json out = Json::object();
  // The identifier and bucket go out as their stored text, the bucket as the upper-case name from
  // bucket_name.
  out["assetId"] = identifier_text(candidate.asset_id);
  out["bucket"] = std::string(bucket_name(candidate.bucket));
  out["score"] = candidate.score;
  out["look"] = or_null(candidate.look, look_measures_to_json);
  out["faces"] = or_null(candidate.faces, face_summary_to_json);
  out["ai"] = or_null(candidate.ai, [](const CandidateAi& ai) {
    Json value = Json::object();
    value["score"] = ai.score;
    value["people"] = ai.people;
    value["eyesClosed"] = ai.eyes_closed;
    return value;
  });
  out["hash"] = or_null(candidate.hash, [](const std::string& v) { return Json(v); });
  out["takenAt"] = or_null(candidate.taken_at, [](std::int64_t v) { return Json(v); });
  out["sequence"] = candidate.sequence;
  return out;
}

}  // namespace lumivane::core
