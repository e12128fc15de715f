/*
 * Checks the JSON written for a Candidate. A bare candidate writes null for each absent optional
 * block and zero for score and sequence. A full candidate writes every field. Bucket names must
 * round-trip exactly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumivane/core/best_candidate.h"
#include "lumivane/core/json_writer.h"

namespace lumivane::core {
namespace {

TEST(CandidateWriter, NullsAndFullForms) {
  Candidate bare;
  // The 32 hex digits parse to an identifier that is written back in hyphenated 8-4-4-4-12 form.
  bare.asset_id = *parse_identifier("00000000000040008000000000000abc");
  bare.bucket = Bucket::Repeated;
  EXPECT_EQ(
      write_json(candidate_to_json(bare)),
      R"({"assetId":"00000000-0000-4000-8000-000000000abc","bucket":"REPEATED","score":0.0,"look":null,)"
      R"("faces":null,"ai":null,"hash":null,"takenAt":null,"sequence":0})");

  Candidate full = bare;
  full.bucket = Bucket::Good;
  full.score = 0.75;
  full.look = LookMeasures{0.5, 0.25, 1.0};
  // A NaN subject sharpness must be written as null, since JSON has no NaN.
  full.faces = FaceSummary{2, 2, 1, 0, std::numeric_limits<double>::quiet_NaN(), true};
  full.ai = CandidateAi{87.5, 3, 1};
  full.hash = "0123456789abcdef";
  // A negative takenAt is written as a plain signed integer.
  full.taken_at = -86400;
  full.sequence = 7;
  EXPECT_EQ(
      write_json(candidate_to_json(full)),
      R"({"assetId":"00000000-0000-4000-8000-000000000abc","bucket":"GOOD","score":0.75,)"
      R"("look":{"colorfulness":0.5,"isolation":0.25,"placement":1.0},)"
      R"("faces":{"faces":2,"eyesChecked":2,"eyesClosed":1,"doubtful":0,"subjectSharpness":null,"deep":true},)"
      R"("ai":{"score":87.5,"people":3,"eyesClosed":1},"hash":"0123456789abcdef","takenAt":-86400,"sequence":7})");
}

TEST(CandidateWriter, BucketNames) {
  for (Bucket b : {Bucket::Good, Bucket::Repeated, Bucket::Problem})
    EXPECT_EQ(parse_bucket(bucket_name(b)), b);
  // Bucket parsing is case-sensitive, so lower-case "good" is rejected.
  EXPECT_FALSE(parse_bucket("good"));
}

}  // namespace
}  // namespace lumivane::core
