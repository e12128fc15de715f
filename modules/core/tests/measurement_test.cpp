/*
 * Tests the measurement readers and writers. read_image_signals accepts an ImageSignals as a JSON
 * object with named keys or as a positional array, with an optional detail, and returns an error
 * rather than a value for malformed input. Score components, string lists and verdict texts have
 * matching readers. The writers use fixed key order and the shared number format, so a written
 * value reads back equal, and score_to_json adds lower-case identifiers and the score's metadata.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumivane/core/json_writer.h"
#include "lumivane/core/measurement.h"

namespace lumivane::core {
namespace {

// A complete detail object with one face, reused in object and array form below.
constexpr const char* kDetail =
    R"({"faces":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"sharpness":0.5,"luma":0.6,"eyesOpen":0.7}],"eyesClosed":1,)"
    R"("eyesChecked":2,"motionBlur":0.1,"noise":0.2,"colorCast":0.3,"peakSharpness":0.4,"faceCut":true,)"
    R"("facesChecked":true})";

// Builds the seven base members and inserts the given text before the closing brace, so an empty
// string gives the bare object and a leading comma adds one member.
std::string signals_with(const std::string& detail_member) {
  return R"({"sharpness":0.8,"sharpnessRaw":400,"meanLuma":0.5,"clippedHighlights":0.01,"clippedShadows":1e-7,)"
         R"("contrast":0.2,"perceptualHash":"0123456789abcdef")" +
         detail_member + "}";
}

TEST(MeasurementReaders, ImageSignalsForms) {
  auto full = read_image_signals(signals_with(std::string(R"(,"detail":)") + kDetail));
  // The result holds either a value or an error text, which is printed when reading fails.
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->sharpness_raw, 400.0);
  EXPECT_EQ(full->clipped_shadows, 1e-7);
  ASSERT_TRUE(full->detail);
  EXPECT_EQ(full->detail->eyes_checked, 2u);
  ASSERT_EQ(full->detail->faces.size(), 1u);
  EXPECT_EQ(full->detail->faces[0].eyes_open, 0.7);

  // The array form reads the same as the object; seven elements leave out the detail.
  const std::string as_array = std::string(R"([0.8,400,0.5,0.01,1e-7,0.2,"0123456789abcdef",)") +
                               R"([[[0.1,0.2,0.3,0.4,0.5,0.6,0.7]],1,2,0.1,0.2,0.3,0.4,true,true]])";
  EXPECT_EQ(read_image_signals(as_array), full);
  auto seven = read_image_signals(R"( [0.8,400,0.5,0.01,1e-7,0.2,"0123456789abcdef"] )");
  ASSERT_TRUE(seven);
  EXPECT_FALSE(seven->detail);

  // Whether the text must read at all, and if so whether a detail must be present.
  struct Case {
    std::string text;
    bool reads;
    bool has_detail;
  };
  // Rejected: a null or missing base member, a repeated key, trailing text, keys that differ in
  // case, a short array, a face of six values, and a count written as 1.0. Unknown members are
  // ignored, a null detail counts as absent, and a face object without eyesOpen still reads.
  const Case cases[] = {
      {signals_with(""), true, false},
      {signals_with(R"(,"detail":null)"), true, false},
      {signals_with(R"(,"extra":{"anything":[1,2]})"), true, false},
      {R"({"sharpness":null,"sharpnessRaw":400,"meanLuma":0.5,"clippedHighlights":0.01,"clippedShadows":0,)"
       R"("contrast":0.2,"perceptualHash":"0123456789abcdef"})",
       false, false},
      {R"({"sharpnessRaw":400,"meanLuma":0.5,"clippedHighlights":0.01,"clippedShadows":0,)"
       R"("contrast":0.2,"perceptualHash":"0123456789abcdef"})",
       false, false},
      {signals_with(R"(,"sharpness":0.8)"), false, false},  // a key given twice
      {signals_with("") + " x", false, false},
      {R"({"Sharpness":0.8})", false, false},
      {R"([0.8,400,0.5,0.01,0,0.2])", false, false},
      {signals_with(
           R"(,"detail":{"faces":[[0.1,0.2,0.3,0.4,0.5,0.6]],"eyesClosed":0,"eyesChecked":0,)"
           R"("motionBlur":0,"noise":0,"colorCast":0,"peakSharpness":0,"faceCut":false,"facesChecked":false})"),
       false, false},  // a face of six values
      {signals_with(R"(,"detail":{"faces":[],"eyesClosed":1.0,"eyesChecked":0,"motionBlur":0,"noise":0,)"
                    R"("colorCast":0,"peakSharpness":0,"faceCut":false,"facesChecked":false})"),
       false, false},  // a count with a fraction
      {signals_with(
           R"(,"detail":{"faces":[{"x":0,"y":0,"w":0,"h":0,"sharpness":0,"luma":0}],"eyesClosed":0,)"
           R"("eyesChecked":0,"motionBlur":0,"noise":0,"colorCast":0,"peakSharpness":0,"faceCut":false,)"
           R"("facesChecked":true})"),
       true, true},  // eyesOpen missing reads as absent
  };
  for (const Case& c : cases) {
    auto read = read_image_signals(c.text);
    EXPECT_EQ(read.has_value(), c.reads) << c.text;
    if (read) {
      EXPECT_EQ(read->detail.has_value(), c.has_detail) << c.text;
    }
  }
}

TEST(MeasurementReaders, ScoreComponentsAndReasons) {
  // Components read from an object or a three-element array; a missing member or a short array is
  // rejected.
  EXPECT_EQ(read_score_components(R"({"sharpness":1,"exposure":0.5,"contrast":0.25})"),
            (ScoreComponents{1.0, 0.5, 0.25}));
  EXPECT_EQ(read_score_components("[1,0.5,0.25]"), (ScoreComponents{1.0, 0.5, 0.25}));
  EXPECT_FALSE(read_score_components(R"({"sharpness":1,"exposure":0.5})"));
  EXPECT_FALSE(read_score_components("[1,0.5]"));
  EXPECT_FALSE(read_score_components("not json"));

  // Non-ASCII strings pass through unchanged; numbers or an object are not a string list.
  EXPECT_EQ(read_string_list_json(R"(["Nítida", "Ojos cerrados"])"),
            (std::vector<std::string>{"Nítida", "Ojos cerrados"}));
  EXPECT_FALSE(read_string_list_json("[1,2]"));
  EXPECT_FALSE(read_string_list_json(R"({"a":"b"})"));
}

TEST(MeasurementReaders, VerdictTexts) {
  EXPECT_EQ(parse_verdict("ACCEPTED"), Verdict::Accepted);
  EXPECT_EQ(parse_verdict("REJECTED"), Verdict::Rejected);
  EXPECT_EQ(parse_verdict("UNDECIDED"), Verdict::Undecided);
  // Verdict texts are matched case-sensitively, and unknown text gives Undecided rather than an
  // error.
  EXPECT_EQ(parse_verdict("accepted"), Verdict::Undecided);
  EXPECT_EQ(verdict_text(Verdict::Rejected), "REJECTED");
}

}  // namespace
}  // namespace lumivane::core

namespace lumivane::core {
namespace {

ImageSignals sample_signals() {
  ImageSignals s;
  s.sharpness = 0.8;
  s.sharpness_raw = 400.0;
  s.mean_luma = 0.5;
  s.clipped_highlights = 0.01;
  s.clipped_shadows = 1e-7;
  s.contrast = 0.2;
  s.perceptual_hash = "0123456789abcdef";
  return s;
}

TEST(MeasurementWriters, SignalsWithAndWithoutDetail) {
  ImageSignals plain = sample_signals();
  // sharpness_raw is a double, so 400 is written "400.0"; the hash stays a string.
  EXPECT_EQ(write_image_signals(plain),
            R"({"sharpness":0.8,"sharpnessRaw":400.0,"meanLuma":0.5,"clippedHighlights":0.01,)"
            R"("clippedShadows":1e-7,"contrast":0.2,"perceptualHash":"0123456789abcdef"})");

  ImageSignals full = plain;
  // Detail is filled by position in the order it is written: faces, eyesClosed, eyesChecked,
  // motionBlur, noise, colorCast, peakSharpness, faceCut, facesChecked. A face with no eyes_open
  // writes null.
  full.detail = Detail{{Face{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, std::nullopt}, Face{0, 0, 1, 1, 1, 1, 0.25}},
                       1,
                       2,
                       0.1,
                       0.2,
                       0.3,
                       0.4,
                       true,
                       false};
  EXPECT_EQ(
      write_image_signals(full),
      R"({"sharpness":0.8,"sharpnessRaw":400.0,"meanLuma":0.5,"clippedHighlights":0.01,)"
      R"("clippedShadows":1e-7,"contrast":0.2,"perceptualHash":"0123456789abcdef","detail":{"faces":[)"
      R"({"x":0.1,"y":0.2,"w":0.3,"h":0.4,"sharpness":0.5,"luma":0.6,"eyesOpen":null},)"
      R"({"x":0.0,"y":0.0,"w":1.0,"h":1.0,"sharpness":1.0,"luma":1.0,"eyesOpen":0.25}],)"
      R"("eyesClosed":1,"eyesChecked":2,"motionBlur":0.1,"noise":0.2,"colorCast":0.3,"peakSharpness":0.4,)"
      R"("faceCut":true,"facesChecked":false}})");

  // What is written reads back equal.
  for (const ImageSignals& s : {plain, full}) EXPECT_EQ(read_image_signals(write_image_signals(s)), s);
}

TEST(MeasurementWriters, NonFiniteFloatsAreNull) {
  ImageSignals s = sample_signals();
  s.sharpness = std::numeric_limits<double>::quiet_NaN();
  s.contrast = std::numeric_limits<double>::infinity();
  const std::string text = write_image_signals(s);
  EXPECT_NE(text.find(R"("sharpness":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("contrast":null)"), std::string::npos);
  // NaN and infinity are written as null, and the reader rejects null, so these values do not
  // round-trip.
  EXPECT_FALSE(read_image_signals(text));  // null is not a float on the way back
}

TEST(MeasurementWriters, ScoreComponentsListsAndScore) {
  // 3.0 keeps its fraction and 1e-7 uses the exponent form, matching the shared number rules.
  EXPECT_EQ(write_score_components({0.5, 3.0, 1e-7}), R"({"sharpness":0.5,"exposure":3.0,"contrast":1e-7})");
  EXPECT_EQ(read_score_components(write_score_components({0.5, 3.0, 1e-7})),
            (ScoreComponents{0.5, 3.0, 1e-7}));
  EXPECT_EQ(json_write_string_list({}), "[]");
  // List items are escaped like any JSON string.
  EXPECT_EQ(json_write_string_list({"Foto movida", "ojos \"cerrados\"\n"}),
            R"(["Foto movida","ojos \"cerrados\"\n"])");

  // parse_identifier accepts upper case and surrounding braces; score_to_json writes the
  // lower-case form without braces.
  const Identifier asset = *parse_identifier("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  const Identifier session = *parse_identifier("{00000000-0000-4000-8000-000000000001}");
  // Score is filled by position: value, components, recommended, reasons, scorer version and
  // scored-at text; an infinite value is written as null.
  Score score{std::numeric_limits<double>::infinity(),
              {0.25, 0.5, 0.75},
              true,
              {"Nítida"},
              "score-v1",
              "2026-01-02T03:04:05Z"};
  EXPECT_EQ(
      write_json(score_to_json(asset, session, score)),
      R"({"assetId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","sessionId":"00000000-0000-4000-8000-000000000001",)"
      R"("value":null,"components":{"sharpness":0.25,"exposure":0.5,"contrast":0.75},"recommended":true,)"
      R"("reasons":["Nítida"],"scorerVersion":"score-v1","scoredAt":"2026-01-02T03:04:05Z"})");
}

}  // namespace
}  // namespace lumivane::core
