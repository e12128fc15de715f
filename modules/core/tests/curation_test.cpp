/*
 * Tests the curation library from the inside out: issue detection from image signals, note text,
 * capture-time parsing, the whole curate_photos report with its JSON form, and the repeat grouping
 * checked against a plain all-pairs rule over random sessions. The helpers turn short specs into
 * CurationPhoto rows: ids come from the position in the spec list, and a content hash comes from
 * the file name unless a spec shares one. Expectations name photos by file name, and each table
 * maps those names back to the generated ids before it compares anything. The table cases fix the
 * thresholds that the library must keep: bits of hash distance, seconds between captures, exposure
 * bounds and the order of issues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lumivane/core/curation.h"
#include "lumivane/core/json_writer.h"

namespace lumivane::core {
namespace {

using Issues = std::vector<Issue>;

// Sixteen hex digits is the length that most cases use, and the other case hashes are written so
// that their count of differing bits from this one is the distance named in the case.
constexpr std::string_view kHash0 = "0000000000000000";

// Puts n big-endian into the last four bytes, so ids 1, 2, 3… are distinct and order like n. Byte
// 6 gets the high nibble 4 and byte 8 gets the top bits 10, which are the version and variant bits
// that the identifier tests check on new identifiers.
Identifier id_of(std::uint32_t n) {
  Identifier id;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  id.bytes[12] = static_cast<std::uint8_t>(n >> 24);
  id.bytes[13] = static_cast<std::uint8_t>(n >> 16);
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(n);
  return id;
}

// A sharp, well-exposed frame with an empty detail; cases change what they test.
ImageSignals clean_signals(std::string_view hash = kHash0) {
  ImageSignals s;
  s.sharpness = 0.8;
  s.mean_luma = 0.45;
  s.contrast = 0.3;
  s.perceptual_hash = std::string(hash);
  // The detail is present but empty, so checks on motion, faces and eyes see no problem instead of
  // unknown data. peak_sharpness matches the frame sharpness, so no face looks softer than the
  // peak.
  s.detail = Detail{};
  s.detail->peak_sharpness = 0.8;
  return s;
}

ImageSignals blurry_signals(std::string_view hash = kHash0) {
  ImageSignals s = clean_signals(hash);
  // At 0.05 a frame is reported Blurry, as the "no detail, blurry" case shows, while the other
  // signals stay clean.
  s.sharpness = 0.05;
  return s;
}

// A compact row for the curation tables. Time is the raw capture text, score is the analysis
// score, and a shared non-empty content string marks byte-identical files.
struct PhotoSpec {
  PhotoSpec(std::string file, std::optional<std::string> taken, ImageSignals measured, double value = 0.5,
            std::string same_content = "")
      : name(std::move(file)),
        time(std::move(taken)),
        signals(std::move(measured)),
        score(value),
        content(std::move(same_content)) {}
  std::string name;
  std::optional<std::string> time;
  ImageSignals signals;
  double score;
  std::string content;  // empty: a content of its own
};

// Ids are 1..n in spec order. The cases therefore never write ids and refer to photos by name
// only.
std::vector<CurationPhoto> photos_of(const std::vector<PhotoSpec>& specs) {
  std::vector<CurationPhoto> out;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    CurationPhoto p;
    p.asset_id = id_of(static_cast<std::uint32_t>(i + 1));
    p.file_name = specs[i].name;
    // Without a shared content string each photo gets "content-" plus its name, which is unique as
    // long as the names in a case are unique.
    p.content_hash = specs[i].content.empty() ? "content-" + specs[i].name : specs[i].content;
    p.captured_at = specs[i].time;
    p.signals = specs[i].signals;
    p.score = specs[i].score;
    out.push_back(std::move(p));
  }
  return out;
}

Face face(double h, double sharpness, std::optional<double> eyes = {}) {
  // h sets both size fields and the other fields stay fixed, so only size, sharpness and the
  // optional eye openness change between faces.
  return Face{0.3, 0.3, h, h, sharpness, 0.5, eyes};
}

// Each case gives the signals and the exact issue vector expected, so both the order and the
// absence of duplicates are part of the contract.
TEST(DetectPhotoIssues, Table) {
  struct Case {
    std::string name;
    std::optional<ImageSignals> signals;
    Issues expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no signals", std::nullopt, {}});
  cases.push_back({"clean", clean_signals(), {}});
  {
    ImageSignals s = clean_signals();
    s.mean_luma = 0.5;
    cases.push_back({"mid-grey is well exposed", s, {}});
    s.mean_luma = 0.82;
    // The overexposure bound lies between 0.82 and 0.83, and only a mean luma strictly above it
    // counts.
    cases.push_back({"0.82 is not above the bound", s, {}});
    s.mean_luma = 0.83;
    cases.push_back({"0.83 is overexposed", s, {Issue::Overexposed}});
    s.mean_luma = 0.45;
    // At normal luma a clipped-highlight share of 0.041 is enough on its own to report
    // Overexposed.
    s.clipped_highlights = 0.041;
    cases.push_back({"clipped highlights", s, {Issue::Overexposed}});
    // The clipped highlights are still set from the step above, so a dark frame reports both
    // issues, Overexposed first.
    s.mean_luma = 0.05;
    cases.push_back({"dark with blown highlights", s, {Issue::Overexposed, Issue::Underexposed}});
  }
  {  // moved and below the subject bound: only MOVED
    ImageSignals s = clean_signals();
    // With motion_blur 0.6 the low sharpness is reported as Moved in place of Blurry, never as
    // both.
    s.sharpness = 0.1;
    s.detail->motion_blur = 0.6;
    s.detail->peak_sharpness = 0.3;
    cases.push_back({"moved and blurry", s, {Issue::Moved}});
  }
  {  // a soft main face on a blurry frame: no MISSED_FOCUS on top of BLURRY
    ImageSignals s = clean_signals();
    s.sharpness = 0.1;
    s.detail->peak_sharpness = 0.9;
    s.detail->faces = {face(0.3, 0.05)};
    cases.push_back({"blurry with soft face", s, {Issue::Blurry}});
  }
  {  // subject sharpness max(0.05, 0.15) passes, motion says moved, face far softer than the peak
    ImageSignals s = clean_signals();
    s.sharpness = 0.3;
    s.detail->motion_blur = 0.6;
    s.detail->peak_sharpness = 0.45;
    s.detail->faces = {face(0.3, 0.05)};
    cases.push_back({"moved with soft face", s, {Issue::Moved, Issue::MissedFocus}});
  }
  {  // without a detail, motion, faces and eyes are unknown
    ImageSignals s = clean_signals();
    s.detail.reset();
    s.sharpness = 0.3;
    cases.push_back({"no detail, moderate sharpness", s, {}});
    s.sharpness = 0.05;
    cases.push_back({"no detail, blurry", s, {Issue::Blurry}});
  }
  {  // the small face's closed eyes do not count; the large face's do, once
    ImageSignals s = clean_signals();
    // Four faces: a small one with eyes 0.05, two large ones at 0.5 and 0.0, and a middle one at
    // 0.1. EyesClosed appears once, however many faces blink.
    s.detail->faces = {face(0.1, 0.8, 0.05), face(0.3, 0.8, 0.5), face(0.2, 0.8, 0.1), face(0.3, 0.8, 0.0)};
    cases.push_back({"eyes closed", s, {Issue::EyesClosed}});
    s.detail->faces = {face(0.1, 0.8, 0.05), face(0.3, 0.8, 0.5)};
    cases.push_back({"only a small face blinks", s, {}});
  }
  for (const Case& c : cases) {
    // The case name is streamed so that a failure names the row.
    EXPECT_EQ(detect_photo_issues(c.signals), c.expected) << c.name;
  }
}

TEST(IssueNoteText, OneSentenceOrLabels) {
  // A single issue gives its full sentence, while two or more give a label list in issue order, as
  // the second expectation shows.
  const Issues one{Issue::Overexposed};
  EXPECT_EQ(issue_note_text(one), "Sobreexpuesta: demasiada luz, se pierden detalles en las zonas claras.");
  const Issues two{Issue::Blurry, Issue::Underexposed};
  EXPECT_EQ(issue_note_text(two), "Problemas: Borrosa, Subexpuesta.");
  const Issues eyes{Issue::EyesClosed};
  EXPECT_EQ(issue_note_text(eyes),
            "Ojos cerrados o entrecerrados (parpadeo, risa o mirada abajo): revísala.");
}

TEST(ParseCaptureTime, Forms) {
  const auto t = [](const char* text) { return parse_capture_time(std::string(text)); };
  // Results are Unix seconds, and the offset is subtracted before returning. For example,
  // 10:00:00+02:00 gives 1714550400, which is 5 s before the naive 08:00:05 on the next line up,
  // so naive text is read as UTC.
  EXPECT_EQ(t("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(t("2024-05-01T08:00:05"), 1714550405);
  EXPECT_EQ(t("2024-05-01T10:00:00+02:00"), 1714550400);
  // A space may stand for T and the fraction is dropped, not rounded: 10:00:00.75 at -01:30 is
  // 11:30:00 UTC, that is 1714550400 + 12600 = 1714563000.
  EXPECT_EQ(t("2024-05-01 10:00:00.75-01:30"), 1714563000);
  EXPECT_EQ(t("2024-05-01t08:00:05z"), 1714550405);
  EXPECT_EQ(t("2024-05-01T08:00:05.9"), std::nullopt);  // a fraction needs an offset
  // Colons in the date part and a day that the month lacks are both refused. An empty text and an
  // absent value both give nullopt.
  EXPECT_EQ(t("2024:05:01 08:00:05"), std::nullopt);
  EXPECT_EQ(t("2024-02-30T08:00:05"), std::nullopt);
  EXPECT_EQ(t(""), std::nullopt);
  EXPECT_EQ(parse_capture_time(std::nullopt), std::nullopt);
}

// One expected item in report order: file name, bucket, group id (0: none), best flag, better-than name, copy
// flag and note.
struct ItemSpec {
  std::string name;
  Bucket bucket;
  std::uint32_t group = 0;
  bool best = false;
  std::string better;
  bool copy = false;
  std::string note;
};

// The members are listed in report order, and best is a file name. identical and faulty are the
// expected all_identical and all_faulty flags.
struct GroupSpec {
  std::vector<std::string> members;
  std::string best;
  bool identical = false;
  bool faulty = false;
};

constexpr const char* kGood = "Foto buena: nítida y bien expuesta.";
constexpr const char* kBlurry = "Borrosa: se perdió el enfoque o la foto salió movida.";

// The note for a group's best member is parameterised by the group size.
std::string best_of(int n) {
  return "La mejor de " + std::to_string(n) + " tomas parecidas: se recomienda conservarla.";
}
std::string repeat_of(const std::string& name) {
  return "Repetida: hay una toma mejor de este momento (" + name + ").";
}

// Photos are listed in input order. The items are in the order the report must give: each group or
// single is placed by its smallest file name, and group members keep their input order. Groups are
// numbered from 1 in the order listed.
TEST(CuratePhotos, Table) {
  struct Case {
    std::string name;
    std::vector<PhotoSpec> photos;
    std::vector<ItemSpec> items;
    std::vector<GroupSpec> groups;
  };
  const std::string t0 = "2024-05-01T10:00:00Z";
  const std::string t10 = "2024-05-01T10:00:10Z";
  const std::string t11 = "2024-05-01T10:00:11Z";
  // Hex 3fffff has 22 set bits and 7fffff has 23, so these are distances 22 and 23 from kHash0,
  // the two sides of the timed bound.
  const std::string d22 = "00000000003fffff";
  const std::string d23 = "00000000007fffff";
  std::vector<Case> cases;

  // Two timed photos at most 10 s apart and at most 22 bits apart form a group. The higher score
  // is best, and the other is Repeated and points at it through better_than_me.
  cases.push_back({"distance 22 at 10 s repeats",
                   {{"a.jpg", t0, clean_signals(), 0.8}, {"b.jpg", t10, clean_signals(d22), 0.7}},
                   {{"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)},
                    {"b.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")}},
                   {{{"a.jpg", "b.jpg"}, "a.jpg"}}});
  cases.push_back({"distance 23 at 10 s does not",
                   {{"a.jpg", t0, clean_signals(), 0.8}, {"b.jpg", t10, clean_signals(d23), 0.7}},
                   {{"a.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"b.jpg", Bucket::Good, 0, false, "", false, kGood}},
                   {}});
  cases.push_back({"distance 22 at 11 s does not",
                   {{"a.jpg", t0, clean_signals(), 0.8}, {"b.jpg", t11, clean_signals(d22), 0.7}},
                   {{"a.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"b.jpg", Bucket::Good, 0, false, "", false, kGood}},
                   {}});
  // When either photo lacks a time only the strict bound applies: 3f has six set bits and still
  // groups, while 7f on the next case has seven and does not.
  cases.push_back(
      {"untimed at distance 6 repeats",
       {{"a.jpg", std::nullopt, clean_signals(), 0.8}, {"b.jpg", t0, clean_signals("000000000000003f"), 0.9}},
       {{"a.jpg", Bucket::Repeated, 1, false, "b.jpg", false, repeat_of("b.jpg")},
        {"b.jpg", Bucket::Good, 1, true, "", false, best_of(2)}},
       {{{"a.jpg", "b.jpg"}, "b.jpg"}}});
  cases.push_back({"untimed at distance 7 does not",
                   {{"a.jpg", std::nullopt, clean_signals(), 0.8},
                    {"b.jpg", std::nullopt, clean_signals("000000000000007f"), 0.9}},
                   {{"a.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"b.jpg", Bucket::Good, 0, false, "", false, kGood}},
                   {}});
  // 10:00 at +02:00 is 08:00:00 UTC and the naive time is 08:00:05, so the two are 5 s apart and
  // group only because the offset is applied before comparing.
  cases.push_back({"an offset time and a naive one 5 s apart",
                   {{"a.jpg", "2024-05-01T10:00:00+02:00", clean_signals(), 0.8},
                    {"b.jpg", "2024-05-01T08:00:05", clean_signals(d22), 0.7}},
                   {{"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)},
                    {"b.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")}},
                   {{{"a.jpg", "b.jpg"}, "a.jpg"}}});
  // c differs from b in 20 bits and a differs from b in 20 bits, each 6 s apart, while c and a are
  // 40 bits and 12 s apart. All three still share one group, so grouping is transitive.
  cases.push_back({"A~B~C with A and C 12 s apart",
                   {{"c.jpg", "2024-05-01T10:00:12Z", clean_signals("000000ffffffffff"), 0.6},
                    {"a.jpg", t0, clean_signals(), 0.9},
                    {"b.jpg", "2024-05-01T10:00:06Z", clean_signals("00000000000fffff"), 0.7}},
                   {{"c.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")},
                    {"a.jpg", Bucket::Good, 1, true, "", false, best_of(3)},
                    {"b.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")}},
                   {{{"c.jpg", "a.jpg", "b.jpg"}, "a.jpg"}}});
  // a and b are 8-digit hashes 1 bit apart and group. c has 16 digits and matches neither, d and e
  // carry a non-hex character, and f and g are empty, so none of those pairs match even when the
  // texts are equal.
  cases.push_back({"hashes of other lengths or with a stray character",
                   {{"a.jpg", t0, clean_signals("00000000"), 0.9},
                    {"b.jpg", t0, clean_signals("00000001"), 0.8},
                    {"c.jpg", t0, clean_signals(kHash0), 0.7},
                    {"d.jpg", t0, clean_signals("000000000000000g"), 0.6},
                    {"e.jpg", t0, clean_signals("000000000000000g"), 0.5},
                    {"f.jpg", t0, clean_signals(""), 0.4},
                    {"g.jpg", t0, clean_signals(""), 0.3}},
                   {{"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)},
                    {"b.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")},
                    {"c.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"d.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"e.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"f.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"g.jpg", Bucket::Good, 0, false, "", false, kGood}},
                   {{{"a.jpg", "b.jpg"}, "a.jpg"}}});
  // An equal content hash makes a repeat whatever the hashes or the hour between them. The copy
  // gets exact_copy and the short copy note, and the group is all_identical.
  cases.push_back({"a stray-character hash still repeats by content",
                   {{"a.jpg", t0, clean_signals("zz"), 0.9, "same"},
                    {"b.jpg", "2024-05-01T11:00:00Z", clean_signals("ffffffffffffffff"), 0.8, "same"}},
                   {{"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)},
                    {"b.jpg", Bucket::Repeated, 1, false, "a.jpg", true, "Copia idéntica de a.jpg."}},
                   {{{"a.jpg", "b.jpg"}, "a.jpg", true}}});
  {  // the copy has a fault of its own: still REPEATED, the issue kept
    ImageSignals dark = clean_signals();
    dark.mean_luma = 0.05;
    // b scores 0.9 but is dark, so the clean a at 0.5 is best. A faultless member wins over a
    // higher score.
    cases.push_back(
        {"an exact copy an hour later",
         {{"b.jpg", t0, dark, 0.9, "same"}, {"a.jpg", "2024-05-01T11:00:00Z", clean_signals(), 0.5, "same"}},
         {{"b.jpg", Bucket::Repeated, 1, false, "a.jpg", true, "Copia idéntica de a.jpg."},
          {"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)}},
         {{{"b.jpg", "a.jpg"}, "a.jpg", true}}});
  }
  // Faulty members that are not best go to Problem, and their issue note gains the name of the
  // better shot, while the only clean member is best even at 0.3.
  cases.push_back({"only the lowest-scored member is clean",
                   {{"a.jpg", t0, blurry_signals(), 0.9},
                    {"b.jpg", t0, blurry_signals(), 0.8},
                    {"c.jpg", t0, clean_signals(), 0.3}},
                   {{"a.jpg", Bucket::Problem, 1, false, "c.jpg", false,
                     std::string(kBlurry) + " Además hay una toma mejor: c.jpg."},
                    {"b.jpg", Bucket::Problem, 1, false, "c.jpg", false,
                     std::string(kBlurry) + " Además hay una toma mejor: c.jpg."},
                    {"c.jpg", Bucket::Good, 1, true, "", false, best_of(3)}},
                   {{{"a.jpg", "b.jpg", "c.jpg"}, "c.jpg"}}});
  // With no clean member the highest score (b, 0.8) is best, yet it stays in Problem with the
  // "least bad" note, and the group is all_faulty.
  cases.push_back(
      {"every member faulty",
       {{"a.jpg", t0, blurry_signals(), 0.3},
        {"b.jpg", t0, blurry_signals(), 0.8},
        {"c.jpg", t0, blurry_signals(), 0.5}},
       {{"a.jpg", Bucket::Problem, 1, false, "b.jpg", false,
         std::string(kBlurry) + " Además hay una toma mejor: b.jpg."},
        {"b.jpg", Bucket::Problem, 1, true, "", false,
         std::string(kBlurry) + " Es la menos mala de 3 tomas parecidas, pero todas tienen problemas."},
        {"c.jpg", Bucket::Problem, 1, false, "b.jpg", false,
         std::string(kBlurry) + " Además hay una toma mejor: b.jpg."}},
       {{{"a.jpg", "b.jpg", "c.jpg"}, "b.jpg", false, true}}});
  // On equal scores the smaller file name is best, whatever the input order.
  cases.push_back({"equal scores: the smaller name is best",
                   {{"b.jpg", t0, clean_signals(), 0.6}, {"a.jpg", t0, clean_signals(), 0.6}},
                   {{"b.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")},
                    {"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)}},
                   {{{"b.jpg", "a.jpg"}, "a.jpg"}}});
  {
    // These three hashes are 32 or 64 bits apart, so each photo is a single and only its own
    // issues decide its bucket and note.
    ImageSignals grey = clean_signals("ffffffffffffffff");
    grey.mean_luma = 0.55;
    ImageSignals bright = clean_signals("00000000ffffffff");
    bright.mean_luma = 0.83;
    ImageSignals bad = clean_signals("ffffffff00000000");
    bad.sharpness = 0.05;
    bad.mean_luma = 0.05;
    cases.push_back({"single photos and their notes",
                     {{"a.jpg", t0, grey, 0.5}, {"b.jpg", t0, bright, 0.5}, {"c.jpg", t0, bad, 0.5}},
                     {{"a.jpg", Bucket::Good, 0, false, "", false, kGood},
                      {"b.jpg", Bucket::Problem, 0, false, "", false,
                       "Sobreexpuesta: demasiada luz, se pierden detalles en las zonas claras."},
                      {"c.jpg", Bucket::Problem, 0, false, "", false, "Problemas: Borrosa, Subexpuesta."}},
                     {}});
  }
  // d and c share a hash and so do e and a, while b is 32 bits from both. The group holding a is
  // numbered 1 and the single b sits between the groups without an id.
  cases.push_back({"groups numbered by their smallest name, singles between take none",
                   {{"d.jpg", t0, clean_signals("ffffffffffffffff"), 0.5},
                    {"c.jpg", t0, clean_signals("ffffffffffffffff"), 0.6},
                    {"b.jpg", t0, clean_signals("ffffffff00000000"), 0.5},
                    {"e.jpg", t0, clean_signals(), 0.5},
                    {"a.jpg", t0, clean_signals(), 0.6}},
                   {{"e.jpg", Bucket::Repeated, 1, false, "a.jpg", false, repeat_of("a.jpg")},
                    {"a.jpg", Bucket::Good, 1, true, "", false, best_of(2)},
                    {"b.jpg", Bucket::Good, 0, false, "", false, kGood},
                    {"d.jpg", Bucket::Repeated, 2, false, "c.jpg", false, repeat_of("c.jpg")},
                    {"c.jpg", Bucket::Good, 2, true, "", false, best_of(2)}},
                   {{{"e.jpg", "a.jpg"}, "a.jpg"}, {{"d.jpg", "c.jpg"}, "c.jpg"}}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto photos = photos_of(c.photos);
    // Maps a file name back to its generated id. An unknown name fails the test and returns a
    // default Identifier, so the comparison that follows also fails.
    const auto id_by_name = [&](const std::string& name) {
      for (const auto& p : photos) {
        if (p.file_name == name) return p.asset_id;
      }
      ADD_FAILURE() << "no photo " << name;
      return Identifier{};
    };
    const CurationReport report = curate_photos(photos);
    ASSERT_EQ(report.items.size(), c.items.size());
    std::uint32_t good = 0, repeated = 0, problems = 0;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      const ItemSpec& want = c.items[i];
      const CuratedItem& got = report.items[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.asset_id, id_by_name(want.name));
      EXPECT_EQ(got.bucket, want.bucket);
      // Group 0 in a spec stands for no group id.
      EXPECT_EQ(got.group_id, want.group ? std::optional<std::uint32_t>(want.group) : std::nullopt);
      EXPECT_EQ(got.is_group_best, want.best);
      EXPECT_EQ(got.better_than_me,
                want.better.empty() ? std::nullopt : std::optional<Identifier>(id_by_name(want.better)));
      EXPECT_EQ(got.exact_copy, want.copy);
      EXPECT_EQ(got.note, want.note);
      // The totals are derived from the expected buckets, so the report's counters must agree with
      // its own items.
      good += want.bucket == Bucket::Good;
      repeated += want.bucket == Bucket::Repeated;
      problems += want.bucket == Bucket::Problem;
    }
    EXPECT_EQ(report.good, good);
    EXPECT_EQ(report.repeated, repeated);
    EXPECT_EQ(report.problems, problems);
    // Every row in these cases has both signals and a score, so none may be left unanalysed.
    EXPECT_EQ(report.unanalysed, 0u);
    ASSERT_EQ(report.groups.size(), c.groups.size());
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      // Group ids must run 1, 2, … in the order the report lists them.
      EXPECT_EQ(report.groups[g].id, g + 1);
      std::vector<Identifier> members;
      for (const auto& m : c.groups[g].members) members.push_back(id_by_name(m));
      EXPECT_EQ(report.groups[g].members, members);
      EXPECT_EQ(report.groups[g].best, id_by_name(c.groups[g].best));
      EXPECT_EQ(report.groups[g].all_identical, c.groups[g].identical);
      EXPECT_EQ(report.groups[g].all_faulty, c.groups[g].faulty);
    }
  }
}

// a is a dark exact copy of b. Its bucket is Repeated, but its Underexposed issue is still
// reported.
TEST(CuratePhotos, KeepsIssuesOfEveryPhoto) {
  ImageSignals dark = clean_signals();
  dark.mean_luma = 0.05;
  const auto photos = photos_of({{"a.jpg", std::nullopt, dark, 0.9, "same"},
                                 {"b.jpg", std::nullopt, clean_signals("ffffffffffffffff"), 0.5, "same"}});
  const CurationReport report = curate_photos(photos);
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].issues, Issues{Issue::Underexposed});
  EXPECT_EQ(report.items[0].bucket, Bucket::Repeated);
  EXPECT_TRUE(report.items[0].exact_copy);
  EXPECT_TRUE(report.items[1].issues.empty());
}

TEST(CuratePhotos, CountsUnanalysedRows) {
  // Rows 1 to 3 lose their signals, their score or both. Each such row is left out of the items
  // and counted as unanalysed.
  auto photos = photos_of({{"a.jpg", std::nullopt, clean_signals(), 0.5},
                           {"song.mp3", std::nullopt, clean_signals(), 0.5},
                           {"signals-only.jpg", std::nullopt, clean_signals(), 0.5},
                           {"score-only.jpg", std::nullopt, clean_signals(), 0.5}});
  photos[1].signals.reset();
  photos[1].score.reset();
  photos[2].score.reset();
  photos[3].signals.reset();
  const CurationReport report = curate_photos(photos);
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.unanalysed, 3u);
  EXPECT_EQ(report.good, 1u);

  // Without the only analysed row the report is empty but still counts the three skipped rows.
  photos.erase(photos.begin());
  const CurationReport none = curate_photos(photos);
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.groups.empty());
  EXPECT_EQ(none.good + none.repeated + none.problems, 0u);
  EXPECT_EQ(none.unanalysed, 3u);
}

TEST(CurationReportJson, KeyOrderAndNulls) {
  // a and b share content and group, with a best and b an exact copy that keeps its BLURRY issue.
  // c is 32 bits from both and stays single, which gives a null groupId and null betterThanMe.
  const auto photos = photos_of({{"a.jpg", std::nullopt, clean_signals(), 0.9, "same"},
                                 {"b.jpg", std::nullopt, blurry_signals("ffffffffffffffff"), 0.5, "same"},
                                 {"c.jpg", std::nullopt, clean_signals("ffffffff00000000"), 0.5}});
  const std::string a = identifier_text(photos[0].asset_id);
  const std::string b = identifier_text(photos[1].asset_id);
  const std::string c = identifier_text(photos[2].asset_id);
  EXPECT_EQ(
      write_json(curation_report_to_json(curate_photos(photos))),
      R"({"items":[{"assetId":")" + a +
          R"(","bucket":"GOOD","groupId":1,"isGroupBest":true,"issues":[],"betterThanMe":null,)"
          R"("exactCopy":false,"note":"La mejor de 2 tomas parecidas: se recomienda conservarla."},)"
          R"({"assetId":")" +
          b +
          R"(","bucket":"REPEATED","groupId":1,"isGroupBest":false,"issues":["BLURRY"],"betterThanMe":")" +
          a +
          R"(","exactCopy":true,"note":"Copia idéntica de a.jpg."},)"
          R"({"assetId":")" +
          c +
          R"(","bucket":"GOOD","groupId":null,"isGroupBest":false,"issues":[],"betterThanMe":null,)"
          R"("exactCopy":false,"note":"Foto buena: nítida y bien expuesta."}],)"
          R"("groups":[{"id":1,"members":[")" +
          a + R"(",")" + b + R"("],"best":")" + a +
          R"(","allIdentical":true,"allFaulty":false}],"good":2,"repeated":1,"problems":0,"unanalysed":0})");
}

// ---- the pruned search against every pair ----

// The plain rule, kept apart from the library: texts digit by digit, every pair of the capture order, the
// later photo's root under the earlier one's.
int reference_distance(const std::string& a, const std::string& b) {
  // Reads one hex digit in either case as 0..15; any other character gives -1.
  const auto value = [](char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  // Empty or unequal-length texts have no distance.
  if (a.empty() || a.size() != b.size()) return -1;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int x = value(a[i]);
    const int y = value(b[i]);
    if (x < 0 || y < 0) return -1;
    // Counts the differing bits of each digit pair: 'f' against '0' adds 4.
    d += __builtin_popcount(static_cast<unsigned>(x ^ y));
  }
  return d;
}

// Returns the repeat groups as sets of input indices, single photos included, so a comparison
// ignores the order of groups and of their members. The union-find runs over positions in capture
// order, not over input indices.
std::set<std::set<std::size_t>> reference_groups(const std::vector<CurationPhoto>& photos) {
  const std::size_t n = photos.size();
  std::vector<std::optional<std::int64_t>> times(n);
  for (std::size_t i = 0; i < n; ++i) times[i] = parse_capture_time(photos[i].captured_at);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Timed photos come before untimed ones, then earlier time, then smaller name. stable_sort
  // leaves equal names in input order, which the random sessions rely on because they repeat
  // names.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (times[a].has_value() != times[b].has_value()) return times[a].has_value();
    if (times[a] && *times[a] != *times[b]) return *times[a] < *times[b];
    return photos[a].file_name < photos[b].file_name;
  });
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](std::size_t x) {
    while (parent[x] != x) {
      // Path halving: each node visited is pointed at its grandparent, which keeps the chains
      // short during the all-pairs loop.
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const CurationPhoto& a = photos[order[i]];
      const CurationPhoto& b = photos[order[j]];
      bool repeat = a.content_hash == b.content_hash;
      // Every photo here must carry signals, since they are dereferenced without a check.
      const int d = reference_distance(a.signals->perceptual_hash, b.signals->perceptual_hash);
      if (!repeat && d >= 0) {
        const auto& ta = times[order[i]];
        const auto& tb = times[order[j]];
        // Both timed: at most 10 s apart and at most 22 bits apart. Otherwise at most 6 bits. For
        // example, two timed photos 11 s apart with equal hashes are not a repeat, because the
        // 6-bit rule is used only when a time is missing.
        repeat = ta && tb ? (*ta > *tb ? *ta - *tb : *tb - *ta) <= 10 && d <= 22 : d <= 6;
      }
      if (repeat) {
        const std::size_t ra = find(i);
        const std::size_t rb = find(j);
        if (ra != rb) parent[rb] = ra;
      }
    }
  }
  std::vector<std::set<std::size_t>> by_root(n);
  // by_root is indexed by root position and collects the original input index of each photo.
  for (std::size_t i = 0; i < n; ++i) by_root[find(i)].insert(order[i]);
  std::set<std::set<std::size_t>> out;
  for (auto& g : by_root) {
    if (!g.empty()) out.insert(std::move(g));
  }
  return out;
}

// Writes all 64 bits as 16 digits, the most significant first, so 255 becomes fourteen zeros
// followed by ff.
std::string hex64(std::uint64_t v, bool upper) {
  static const char* lower_digits = "0123456789abcdef";
  static const char* upper_digits = "0123456789ABCDEF";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i) {
    s[i] = (upper ? upper_digits : lower_digits)[v & 15];
    v >>= 4;
  }
  return s;
}

// Flips count distinct bit positions, so the result is exactly count bits from v. count must not
// exceed 64, or the loop cannot collect enough distinct bits.
std::uint64_t flip_bits(std::uint64_t v, int count, std::mt19937_64& rng) {
  std::set<int> bits;
  while (static_cast<int>(bits.size()) < count) bits.insert(static_cast<int>(rng() % 64));
  for (int b : bits) v ^= std::uint64_t{1} << b;
  return v;
}

// Sessions of clustered photos whose neighbours sit on every boundary: distances 6/7 and 22/23, 10/11 s,
// equal content, timed next to untimed, hashes of other lengths and malformed ones.
std::vector<CurationPhoto> random_session(std::uint64_t seed, std::size_t count) {
  std::mt19937_64 rng(seed);
  std::vector<CurationPhoto> photos;
  // The instant that the naive text 08:00:00 parses to, per the capture-time test. Offsets from it
  // are printed as minutes and seconds.
  const std::int64_t base = 1714550400;
  // Keeps the full hash and the time of every earlier photo, before any truncation, so later
  // photos can be placed at chosen distances and gaps from them.
  std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> anchors;
  for (std::size_t i = 0; i < count; ++i) {
    CurationPhoto p;
    p.asset_id = id_of(static_cast<std::uint32_t>(i + 1));
    p.file_name = "IMG_" + std::to_string(rng() % 50) + ".jpg";  // repeated names on purpose
    p.content_hash = "content-" + std::to_string(i);
    p.signals = clean_signals();
    p.score = static_cast<double>(rng() % 100) / 100.0;
    std::uint64_t hash = rng();
    // 60 to 659 s past base, so a gap of -11 still stays positive and the minutes fit two digits
    // (49 to 670 s is 0 to 11 minutes).
    std::optional<std::int64_t> time = base + 60 + static_cast<std::int64_t>(rng() % 600);
    // Three photos in four after the first are derived from a random earlier anchor.
    if (!anchors.empty() && rng() % 4 != 0) {
      const auto& [ahash, atime] = anchors[rng() % anchors.size()];
      // The distances straddle the 6/7 and 22/23 bounds, and the gaps straddle 10/11 s in both
      // directions.
      static constexpr int kDistances[] = {0, 5, 6, 7, 21, 22, 23, 30};
      static constexpr int kGaps[] = {0, 3, 9, 10, 11, -10, -11};
      hash = flip_bits(ahash, kDistances[rng() % std::size(kDistances)], rng);
      // An untimed anchor passes no time on, so the photo keeps its own random one.
      time = atime ? std::optional<std::int64_t>(*atime + kGaps[rng() % std::size(kGaps)]) : time;
    }
    if (rng() % 5 == 0) time.reset();
    // About one photo in twelve takes an earlier photo's content hash, which makes an exact copy.
    if (rng() % 12 == 0 && !photos.empty()) p.content_hash = photos[rng() % photos.size()].content_hash;
    anchors.emplace_back(hash, time);
    // One in twenty gets 8 digits, one in twenty a stray final character, and one in twenty an
    // empty hash. The rest get 16 digits, a third of them in capitals.
    switch (rng() % 20) {
      case 0:
        p.signals->perceptual_hash = hex64(hash, false).substr(0, 8);
        break;
      case 1:
        p.signals->perceptual_hash = hex64(hash, false).substr(0, 15) + "x";
        break;
      case 2:
        p.signals->perceptual_hash = "";
        break;
      default:
        p.signals->perceptual_hash = hex64(hash, rng() % 3 == 0);
    }
    if (time) {
      std::int64_t t = *time;
      char text[40];
      const std::int64_t secs = t - base;
      if (rng() % 2 == 0) {
        std::snprintf(text, sizeof text, "2024-05-01T08:%02d:%02d", static_cast<int>(secs / 60),
                      static_cast<int>(secs % 60));
      } else {  // the same instant with an offset of +02:00
        // 10:MM:SS at +02:00 is the same instant as the naive 08:MM:SS above, so both spellings
        // must group alike.
        std::snprintf(text, sizeof text, "2024-05-01T10:%02d:%02d+02:00", static_cast<int>(secs / 60),
                      static_cast<int>(secs % 60));
      }
      p.captured_at = text;
    }
    photos.push_back(std::move(p));
  }
  return photos;
}

TEST(RepeatGroups, PrunedSearchMatchesEveryPair) {
  // 40 seeds with sessions of 25 to 220 photos.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const auto photos = random_session(seed, 20 + seed * 5);
    std::set<std::set<std::size_t>> got;
    // The library's groups, converted to sets of indices, must equal the reference partition
    // exactly, singles included.
    for (const auto& g : repeat_groups(photos)) got.insert(std::set<std::size_t>(g.begin(), g.end()));
    const auto want = reference_groups(photos);
    ASSERT_EQ(got, want) << "seed " << seed;
    std::size_t multi = 0;
    for (const auto& g : want) multi += g.size() > 1;
    EXPECT_GT(multi, 0u) << "seed " << seed;  // the generator must make repeats to compare
  }
}

}  // namespace
}  // namespace lumivane::core
