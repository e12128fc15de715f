#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/core/bucket.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/measurement.h"

namespace lumivane::core {

// A fault curation finds in one photo, in detection order.
enum class Issue { Blurry, Overexposed, Underexposed, Moved, MissedFocus, EyesClosed };

// "BLURRY", "OVEREXPOSED", "UNDEREXPOSED", "MOVED", "MISSED_FOCUS", "EYES_CLOSED".
std::string_view issue_name(Issue issue);
// The short Spanish label the notes and the page share ("Borrosa", ...).
std::string_view issue_label(Issue issue);

// What curation reads of one photo of a session (one session asset row).
struct CurationPhoto {
  Identifier asset_id;
  std::string file_name;
  std::string content_hash;
  std::optional<std::string> captured_at;  // the still's capture time text as stored
  std::optional<ImageSignals> signals;
  std::optional<double> score;  // the stored score's value; none without a score row
};

struct CuratedItem {
  Identifier asset_id;
  Bucket bucket = Bucket::Good;
  std::optional<std::uint32_t> group_id;
  bool is_group_best = false;
  std::vector<Issue> issues;
  std::optional<Identifier> better_than_me;
  bool exact_copy = false;
  std::string note;

  friend bool operator==(const CuratedItem&, const CuratedItem&) = default;
};

struct RepeatGroup {
  std::uint32_t id = 0;
  std::vector<Identifier> members;  // input order
  Identifier best;
  bool all_identical = false;
  bool all_faulty = false;

  friend bool operator==(const RepeatGroup&, const RepeatGroup&) = default;
};

struct CurationReport {
  std::vector<CuratedItem> items;
  std::vector<RepeatGroup> groups;
  std::uint32_t good = 0;
  std::uint32_t repeated = 0;
  std::uint32_t problems = 0;
  std::uint32_t unanalysed = 0;

  friend bool operator==(const CurationReport&, const CurationReport&) = default;
};

// Sorts the analysed photos (signals and score both present) into good frames, repeats and problems, with a
// Spanish note each. Pure and single-threaded; input order only decides member order inside a group and the
// last tie of the best-of-group choice.
CurationReport curate_photos(std::span<const CurationPhoto> photos);

// The faults of one photo; empty without signals.
std::vector<Issue> detect_photo_issues(const std::optional<ImageSignals>& signals);

// One issue: its sentence; more: "Problemas: " and the labels joined by ", ", then ".". Never called empty.
std::string issue_note_text(std::span<const Issue> issues);

// Whole seconds since 1970 in UTC: RFC 3339 with an offset, else "%Y-%m-%dT%H:%M:%S" read as UTC; fractions
// dropped. None when the text is missing or fits neither form.
std::optional<std::int64_t> parse_capture_time(const std::optional<std::string>& captured_at);

// The groups of repeats as sets of input positions, each set ascending, sets in no particular order (groups
// of one included). Exposed so the grouping can be checked against a plain comparison of every pair.
std::vector<std::vector<std::size_t>> repeat_groups(std::span<const CurationPhoto> photos);

// The repeat relation of two analysed photos, as the grouping applies it.
bool photos_repeat(const CurationPhoto& a, const CurationPhoto& b);

// The JSON answer of the curation command: items, groups and the four counts, keys in declared order,
// absent groupId and betterThanMe written as null.
nlohmann::ordered_json curation_report_to_json(const CurationReport& report);

}  // namespace lumivane::core
