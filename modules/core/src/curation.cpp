/*
 * Sorts photos into good, repeated and problem buckets. A photo without both signals and a score
 * is only counted as unanalysed. RepeatFinder unites near-duplicate photos in disjoint sets, and
 * group_positions turns those sets into ordered groups. detect_photo_issues flags each photo.
 * curate_photos then picks a best per group, writes a Spanish note per photo and tallies the
 * buckets, and curation_report_to_json serialises the result.
 */
#include "lumivane/core/curation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "lumivane/core/timestamp.h"

namespace lumivane::core {

namespace {

// Repeat bounds: a perceptual-hash distance within a time window for two timed photos, a much tighter
// distance when either time is unknown.
constexpr std::int64_t kRepeatWindowSeconds = 10;
// Distances count differing bits of the perceptual hash: up to 22 when both photos are timed and
// at most 10 seconds apart, up to 6 otherwise.
constexpr int kTimedMaxDistance = 22;
constexpr int kUntimedMaxDistance = 6;

// Issue thresholds. Overexposure uses the same "very bright" bound as the score's reasons: mid-grey (0.5)
// flags a third of ordinary, well-exposed frames.
constexpr double kBlurrySubject = 0.12;
// A photo counts as moved only when all three hold: strong motion blur, low overall sharpness and
// a low peak, so a frame with any sharp region is not called moved.
constexpr double kMovedBlur = 0.5;
constexpr double kMovedSharpness = 0.35;
constexpr double kMovedPeak = 0.5;
// Faces shorter than this share of the frame height cannot be the main face.
constexpr double kMainFaceMinHeight = 0.1;
constexpr double kSoftFace = 0.22;
constexpr double kFocusGap = 0.35;
// Eyes are judged only on faces at least this share of the tallest face's height.
constexpr double kEyeFaceShare = 0.6;
constexpr double kEyesClosed = 0.15;
constexpr double kOverexposedLuma = 0.82;
constexpr double kOverexposedClipped = 0.04;
constexpr double kUnderexposedLuma = 0.09;

// Counts above this are clamped by saturate rather than wrapping.
constexpr std::uint32_t kCountMax = std::numeric_limits<std::uint32_t>::max();

// Same digit rules as parsing content hashes: both cases accepted, -1 for anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty hash is not hex, so a photo without a perceptual hash never joins by perceptual
// distance.
bool is_hex_hash(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
}

// Distance of two valid hashes of equal length, digit by digit.
int text_hamming(std::string_view a, std::string_view b) {
  // Requires a.size() <= b.size(). XORs digit by digit, so "f0" against "0f" differs by 4 + 4 = 8
  // bits.
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d += std::popcount(static_cast<unsigned>(hex_value(a[i]) ^ hex_value(b[i])));
  }
  return d;
}

// Later code dereferences both signals and score without checking, so only photos passing this may
// reach it.
bool analysed(const CurationPhoto& p) {
  return p.signals.has_value() && p.score.has_value();
}

// ---- grouping ----

struct DisjointSets {
  // Each root is the smallest index in its set, because join always hangs the larger root under
  // the smaller.
  std::vector<std::size_t> parent;
  explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  // Path halving: each visited node is pointed at its grandparent, which shortens later finds
  // without changing any root.
  std::size_t find(std::size_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }
  // Joining is idempotent and order-free; joining members of the same set changes nothing.
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

// One analysed photo as the pair search sees it.
struct HashedPhoto {
  // The position in the analysed list, not in the caller's span.
  std::size_t index = 0;  // into the analysed list
  std::optional<std::int64_t> time;
};

// Candidate pairs are drawn from three sources, so only plausible pairs are compared: equal content hashes,
// a sliding window over capture time for timed 64-bit hashes, and a block index for pairs with an untimed
// photo (a distance of at most 6 over 7 blocks leaves at least one block equal). Hashes of other lengths are
// compared pair by pair within their length. Set union does not depend on the order of joins, so the
// groups are those of comparing every pair.
class RepeatFinder {
 public:
  // Keeps a reference to `photos`, which must outlive the finder. run() moves the sets out, so it
  // is meant to be called once.
  explicit RepeatFinder(const std::vector<const CurationPhoto*>& photos)
      : photos_(photos), sets_(photos.size()) {}

  // Content-hash joins run first and cover every photo, including those whose perceptual hash is
  // not hex.
  DisjointSets run() {
    join_equal_content();
    std::vector<HashedPhoto> timed64;
    std::vector<std::uint64_t> hash64(photos_.size(), 0);
    std::vector<bool> has64(photos_.size(), false);
    std::map<std::size_t, std::vector<HashedPhoto>> other_lengths;
    // Sixteen hex digits become a 64-bit value for the fast paths; hashes of any other length go
    // to the all-pairs path grouped by length.
    for (std::size_t i = 0; i < photos_.size(); ++i) {
      const std::string& hash = photos_[i]->signals->perceptual_hash;
      if (!is_hex_hash(hash)) continue;
      const HashedPhoto hp{i, parse_capture_time(photos_[i]->captured_at)};
      if (hash.size() == 16) {
        std::uint64_t v = 0;
        // Shifts in one digit at a time, most significant first: "00000000000000ff" becomes 255.
        for (char c : hash) v = (v << 4) | static_cast<std::uint64_t>(hex_value(c));
        hash64[i] = v;
        has64[i] = true;
        if (hp.time)
          timed64.push_back(hp);
        else
          untimed64_.push_back(i);
      } else {
        // A std::map, so lengths are visited in ascending order and the work is deterministic.
        other_lengths[hash.size()].push_back(hp);
      }
    }
    join_timed_window(timed64, hash64);
    join_untimed(hash64, has64);
    for (const auto& [length, group] : other_lengths) join_all_pairs(group);
    // Timed pairs of 64-bit hashes are compared only inside the window. Any pair with an untimed
    // member is reached through the block index, which covers timed values too.
    return std::move(sets_);
  }

 private:
  // The map holds views into the photos' own content_hash strings, so the photos must outlive it.
  // Every later duplicate is joined to the first photo with that hash.
  void join_equal_content() {
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(photos_.size());
    for (std::size_t i = 0; i < photos_.size(); ++i) {
      // Also joins photos whose hashes are equal but empty.
      auto [it, inserted] = first.try_emplace(photos_[i]->content_hash, i);
      if (!inserted) sets_.join(it->second, i);
    }
  }

  // Sorting by time lets the inner loop stop at the first photo more than 10 seconds later.
  // Example: times 0, 5 and 12 compare (0,5) and (5,12) but not (0,12).
  void join_timed_window(std::vector<HashedPhoto>& timed, const std::vector<std::uint64_t>& hash64) {
    std::sort(timed.begin(), timed.end(),
              [](const HashedPhoto& a, const HashedPhoto& b) { return *a.time < *b.time; });
    for (std::size_t i = 0; i < timed.size(); ++i) {
      const std::uint64_t hi = hash64[timed[i].index];
      for (std::size_t j = i + 1; j < timed.size() && *timed[j].time - *timed[i].time <= kRepeatWindowSeconds;
           ++j) {
        // Timed pairs allow up to 22 differing bits of 64.
        if (std::popcount(hi ^ hash64[timed[j].index]) <= kTimedMaxDistance) {
          sets_.join(timed[i].index, timed[j].index);
        }
      }
    }
  }

  // Seven blocks of 10, 9, 9, 9, 9, 9 and 9 bits.
  static std::uint32_t block(std::uint64_t v, int b) {
    // Blocks are taken from the top: block 0 is bits 54 to 63, block 1 bits 45 to 53, down to
    // block 6 at bits 0 to 8, so 10 + 6 × 9 = 64 bits are covered once each.
    const int width = b == 0 ? 10 : 9;
    const int shift = b == 0 ? 54 : 54 - 9 * b;
    return static_cast<std::uint32_t>((v >> shift) & ((1u << width) - 1));
  }

  // Each untimed photo is compared, through the block index, against every distinct 64-bit value,
  // timed or not, with the tighter bound of 6.
  void join_untimed(const std::vector<std::uint64_t>& hash64, const std::vector<bool>& has64) {
    if (untimed64_.empty()) return;
    // Distinct hash values, each with every photo that carries it.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_value;
    // Photos sharing one value are indexed once, so the block lists hold each distinct value at
    // most once per block.
    for (std::size_t i = 0; i < photos_.size(); ++i) {
      if (has64[i]) by_value[hash64[i]].push_back(i);
    }
    // Seven maps, one per block, from a block's value to every distinct hash value having that
    // block.
    std::array<std::unordered_map<std::uint32_t, std::vector<std::uint64_t>>, 7> index;
    for (const auto& [value, members] : by_value) {
      for (int b = 0; b < 7; ++b) index[b][block(value, b)].push_back(value);
    }
    // Marks values already searched. A second untimed photo with the same value needs only one
    // join to a photo of that value.
    std::unordered_map<std::uint64_t, bool> done;
    std::vector<std::uint64_t> near;
    for (std::size_t u : untimed64_) {
      const std::uint64_t v = hash64[u];
      // The first search for v found v itself at distance 0 and joined every photo carrying it.
      // Joining to the front therefore reaches the whole set.
      if (!done.try_emplace(v, true).second) {
        sets_.join(u, by_value[v].front());  // same value, distance 0
        continue;
      }
      near.clear();
      // Only values sharing at least one block with v can be within distance 6. Example: a value
      // differing in 6 bits changes at most 6 of the 7 blocks.
      for (int b = 0; b < 7; ++b) {
        for (std::uint64_t w : index[b][block(v, b)]) {
          if (std::popcount(v ^ w) <= kUntimedMaxDistance) near.push_back(w);
        }
      }
      // A value can match in several blocks; sorting and dropping repeats avoids joining the same
      // photos again.
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      for (std::uint64_t w : near) {
        // Joins with every photo of each near value, timed or not.
        for (std::size_t other : by_value[w]) sets_.join(u, other);
      }
    }
  }

  // Quadratic within one hash length; applies the same rule as photos_repeat to each pair.
  void join_all_pairs(const std::vector<HashedPhoto>& group) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::size_t j = i + 1; j < group.size(); ++j) {
        const int d = text_hamming(photos_[group[i].index]->signals->perceptual_hash,
                                   photos_[group[j].index]->signals->perceptual_hash);
        // The window and wide bound apply only when both photos are timed; otherwise the tight
        // bound of 6 applies.
        const bool timed = group[i].time && group[j].time;
        const bool near = timed ? std::llabs(*group[i].time - *group[j].time) <= kRepeatWindowSeconds &&
                                      d <= kTimedMaxDistance
                                : d <= kUntimedMaxDistance;
        if (near) sets_.join(group[i].index, group[j].index);
      }
    }
  }

  // A reference, so the caller's vector must stay alive while the finder runs.
  const std::vector<const CurationPhoto*>& photos_;
  DisjointSets sets_;
  // Positions of photos with a 64-bit hash and no parseable capture time, filled by run().
  std::vector<std::size_t> untimed64_;
};

// Groups of positions in `photos`, each ascending, ordered by the smallest member position.
std::vector<std::vector<std::size_t>> group_positions(const std::vector<const CurationPhoto*>& photos) {
  // Because each root is the set's smallest position, scanning positions in ascending order
  // creates groups in order of their smallest member.
  DisjointSets sets = RepeatFinder(photos).run();
  std::vector<std::vector<std::size_t>> groups;
  // Maps a root position to its group's index; SIZE_MAX marks a root not yet seen.
  std::vector<std::size_t> slot(photos.size(), SIZE_MAX);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const std::size_t root = sets.find(i);
    if (slot[root] == SIZE_MAX) {
      slot[root] = groups.size();
      groups.emplace_back();
    }
    groups[slot[root]].push_back(i);
  }
  return groups;
}

// ---- issues and notes ----

constexpr std::string_view kIssueSentences[] = {
    "Borrosa: se perdió el enfoque o la foto salió movida.",
    "Sobreexpuesta: demasiada luz, se pierden detalles en las zonas claras.",
    "Subexpuesta: demasiado oscura, se pierden detalles en las sombras.",
    "Movida: la cámara o la persona se movió al disparar.",
    "El enfoque quedó en el fondo: el rostro principal salió suave.",
    "Ojos cerrados o entrecerrados (parpadeo, risa o mirada abajo): revísala.",
};

// Requires at least one candidate. The highest score wins. When neither score is below the other,
// the smaller or equal file name wins, and a later candidate wins an exact tie of both. Example:
// 0.7 "b.jpg" and then 0.7 "a.jpg" picks "a.jpg".
const CurationPhoto* pick_group_best(const std::vector<const CurationPhoto*>& candidates) {
  const CurationPhoto* best = candidates.front();
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const CurationPhoto* c = candidates[i];
    const double cv = *c->score;
    const double bv = *best->score;
    if (cv > bv || (!(cv < bv) && c->file_name <= best->file_name)) best = c;
  }
  return best;
}

// Clamps to the largest 32-bit count instead of truncating.
std::uint32_t saturate(std::size_t n) {
  return n > kCountMax ? kCountMax : static_cast<std::uint32_t>(n);
}

}  // namespace

// Stored names of issues; an out-of-range value falls back to "BLURRY".
std::string_view issue_name(Issue issue) {
  switch (issue) {
    case Issue::Blurry:
      return "BLURRY";
    case Issue::Overexposed:
      return "OVEREXPOSED";
    case Issue::Underexposed:
      return "UNDEREXPOSED";
    case Issue::Moved:
      return "MOVED";
    case Issue::MissedFocus:
      return "MISSED_FOCUS";
    case Issue::EyesClosed:
      return "EYES_CLOSED";
  }
  return "BLURRY";
}

// Short Spanish labels used when several issues are listed together.
std::string_view issue_label(Issue issue) {
  switch (issue) {
    case Issue::Blurry:
      return "Borrosa";
    case Issue::Overexposed:
      return "Sobreexpuesta";
    case Issue::Underexposed:
      return "Subexpuesta";
    case Issue::Moved:
      return "Movida";
    case Issue::MissedFocus:
      return "Enfoque fuera del rostro";
    case Issue::EyesClosed:
      return "Ojos cerrados";
  }
  return "Borrosa";
}

// Whole seconds only; any fraction is dropped. Absent or unreadable text gives none, which makes
// the photo untimed for grouping.
std::optional<std::int64_t> parse_capture_time(const std::optional<std::string>& captured_at) {
  if (!captured_at) return std::nullopt;
  if (auto t = parse_rfc3339(*captured_at)) return t->seconds;
  // "%Y-%m-%dT%H:%M:%S" without offset or fraction, read as UTC: the same text marked as UTC.
  const std::string& text = *captured_at;
  // Exactly 19 characters with 'T' at index 10 is taken as a date and time without an offset.
  // Appending "Z" reads it as UTC.
  if (text.size() == 19 && text[10] == 'T') {
    if (auto t = parse_rfc3339(text + "Z")) return t->seconds;
  }
  return std::nullopt;
}

// Issues come out in a fixed order: Blurry or Moved, MissedFocus, EyesClosed, Overexposed,
// Underexposed. Without signals the list is empty. Rules that need detail are skipped when the
// signals carry none.
std::vector<Issue> detect_photo_issues(const std::optional<ImageSignals>& signals) {
  std::vector<Issue> issues;
  if (!signals) return issues;
  const ImageSignals& s = *signals;
  const Detail* detail = s.detail ? &*s.detail : nullptr;

  // The main face is the largest-area face at least 0.1 of the frame high. The first qualifying
  // face is always taken, and a later face of equal area replaces it.
  const Face* main_face = nullptr;
  if (detail) {
    double best_area = 0;
    for (const Face& f : detail->faces) {
      // Written as a negated comparison so a NaN height is skipped.
      if (!(f.h >= kMainFaceMinHeight)) continue;
      const double area = f.w * f.h;
      if (!main_face || area >= best_area) {
        main_face = &f;
        best_area = area;
      }
    }
  }
  // A face's sharpness counts for at least half the overall sharpness. Example: face 0.05 with
  // overall 0.3 gives 0.15, which is not blurry.
  const double subject = main_face ? std::max(main_face->sharpness, 0.5 * s.sharpness) : s.sharpness;
  // Requires detail; without it a photo is never called moved.
  const bool moved = detail && detail->motion_blur > kMovedBlur && s.sharpness < kMovedSharpness &&
                     detail->peak_sharpness < kMovedPeak;

  // Blurry and Moved never appear together: a blurry subject that also shows motion is reported
  // only as Moved.
  if (subject < kBlurrySubject) {
    issues.push_back(moved ? Issue::Moved : Issue::Blurry);
  } else if (moved) {
    issues.push_back(Issue::Moved);
  }
  // MissedFocus is withheld only after Blurry, not after Moved.
  const bool blurry = !issues.empty() && issues.back() == Issue::Blurry;
  // main_face is set only when detail exists, so dereferencing detail here is sound. Example: face
  // 0.1 with peak 0.5 exceeds 0.1 + 0.35 and flags MissedFocus.
  if (main_face && main_face->sharpness < kSoftFace &&
      detail->peak_sharpness > main_face->sharpness + kFocusGap && !blurry) {
    issues.push_back(Issue::MissedFocus);
  }
  if (detail) {
    double tallest = 0;
    for (const Face& f : detail->faces) {
      // f.h == f.h is false for NaN, so a NaN height cannot become the tallest.
      if (f.h == f.h && f.h > tallest) tallest = f.h;
    }
    for (const Face& f : detail->faces) {
      // Any face, not just the main one, counts if it is at least 60% of the tallest. Example:
      // tallest 0.3 admits faces from 0.18. Only one EyesClosed is added however many faces match.
      if (f.h >= kEyeFaceShare * tallest && f.eyes_open && *f.eyes_open < kEyesClosed) {
        issues.push_back(Issue::EyesClosed);
        break;
      }
    }
  }
  // Clipped highlights alone can flag overexposure, so a dark frame can also be marked
  // Underexposed.
  if (s.mean_luma > kOverexposedLuma || s.clipped_highlights > kOverexposedClipped) {
    issues.push_back(Issue::Overexposed);
  }
  if (s.mean_luma < kUnderexposedLuma) issues.push_back(Issue::Underexposed);
  return issues;
}

std::string issue_note_text(std::span<const Issue> issues) {
  // A single issue gets its full sentence, indexed by the enum's numeric value, so kIssueSentences
  // must follow the Issue order. Several issues become "Problemas: Borrosa, Sobreexpuesta."
  if (issues.size() == 1) return std::string(kIssueSentences[static_cast<int>(issues.front())]);
  std::string out = "Problemas: ";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += ", ";
    out += issue_label(issues[i]);
  }
  out += ".";
  return out;
}

// Both photos must have signals. This is the pairwise rule RepeatFinder applies; groups are its
// transitive closure, so two members of one group need not pass it directly.
bool photos_repeat(const CurationPhoto& a, const CurationPhoto& b) {
  if (a.content_hash == b.content_hash) return true;
  const std::string& ha = a.signals->perceptual_hash;
  const std::string& hb = b.signals->perceptual_hash;
  // Hashes of different lengths, or non-hex ones, are never near; only equal content joins them.
  if (ha.size() != hb.size() || !is_hex_hash(ha) || !is_hex_hash(hb)) return false;
  const int d = text_hamming(ha, hb);
  const auto ta = parse_capture_time(a.captured_at);
  const auto tb = parse_capture_time(b.captured_at);
  if (ta && tb) return std::llabs(*ta - *tb) <= kRepeatWindowSeconds && d <= kTimedMaxDistance;
  return d <= kUntimedMaxDistance;
}

// Unanalysed photos are left out of every group. Member numbers are mapped back to positions in
// `photos`.
std::vector<std::vector<std::size_t>> repeat_groups(std::span<const CurationPhoto> photos) {
  std::vector<const CurationPhoto*> analysed_photos;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (!analysed(photos[i])) continue;
    analysed_photos.push_back(&photos[i]);
    positions.push_back(i);
  }
  auto groups = group_positions(analysed_photos);
  for (auto& g : groups) {
    for (std::size_t& member : g) member = positions[member];
  }
  return groups;
}

// Every analysed photo yields exactly one item. Items are emitted group by group, so a group's
// members stay together.
CurationReport curate_photos(std::span<const CurationPhoto> photos) {
  std::vector<const CurationPhoto*> list;
  list.reserve(photos.size());
  for (const CurationPhoto& p : photos) {
    if (analysed(p)) list.push_back(&p);
  }
  CurationReport report;
  // Analysed photos are a subset, so the subtraction cannot wrap.
  report.unanalysed = saturate(photos.size() - list.size());

  auto groups = group_positions(list);
  // Groups are ordered by their smallest file name. The stable sort keeps the smallest-position
  // order among equal names.
  std::vector<std::string_view> smallest(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    smallest[g] = list[groups[g].front()]->file_name;
    for (std::size_t m : groups[g]) smallest[g] = std::min(smallest[g], std::string_view(list[m]->file_name));
  }
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return smallest[a] < smallest[b]; });

  // Issues are computed once per photo; they choose candidates, buckets and notes below.
  std::vector<std::vector<Issue>> issues(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) issues[i] = detect_photo_issues(list[i]->signals);

  report.items.reserve(list.size());
  // Group ids start at 1 and are given in output order, only to groups of two or more.
  std::uint32_t next_id = 1;
  for (std::size_t g : order) {
    const std::vector<std::size_t>& members = groups[g];
    // A lone photo gets no group id: Good when it has no issues, otherwise Problem with its issue
    // note.
    if (members.size() == 1) {
      const std::size_t m = members.front();
      CuratedItem item;
      item.asset_id = list[m]->asset_id;
      item.issues = issues[m];
      if (item.issues.empty()) {
        item.bucket = Bucket::Good;
        item.note = "Foto buena: nítida y bien expuesta.";
      } else {
        item.bucket = Bucket::Problem;
        item.note = issue_note_text(item.issues);
      }
      report.items.push_back(std::move(item));
      continue;
    }

    // Only issue-free members compete. When every member has an issue, all compete and the group
    // is marked all_faulty.
    std::vector<const CurationPhoto*> candidates;
    for (std::size_t m : members) {
      if (issues[m].empty()) candidates.push_back(list[m]);
    }
    const bool all_faulty = candidates.empty();
    if (all_faulty) {
      for (std::size_t m : members) candidates.push_back(list[m]);
    }
    const CurationPhoto* best = pick_group_best(candidates);

    RepeatGroup group;
    group.id = next_id++;
    group.best = best->asset_id;
    group.all_faulty = all_faulty;
    // True only if every member's content hash equals the best's.
    group.all_identical = true;
    for (std::size_t m : members) {
      group.members.push_back(list[m]->asset_id);
      if (list[m]->content_hash != best->content_hash) group.all_identical = false;
    }
    const std::size_t count = members.size();
    for (std::size_t m : members) {
      const CurationPhoto* photo = list[m];
      CuratedItem item;
      item.asset_id = photo->asset_id;
      item.group_id = group.id;
      item.issues = issues[m];
      // The best is Good, unless the whole group is faulty; then it is Problem with its own issues
      // and the group size.
      if (photo == best) {
        item.is_group_best = true;
        if (all_faulty) {
          item.bucket = Bucket::Problem;
          item.note = fmt::format("{} Es la menos mala de {} tomas parecidas, pero todas tienen problemas.",
                                  issue_note_text(item.issues), count);
        } else {
          item.bucket = Bucket::Good;
          item.note = fmt::format("La mejor de {} tomas parecidas: se recomienda conservarla.", count);
        }
      } else {
        item.better_than_me = best->asset_id;
        // An exact copy of the best is Repeated whatever its own issues, since this check comes
        // first. Other members with issues are Problem, and the rest are Repeated.
        if (photo->content_hash == best->content_hash) {
          item.bucket = Bucket::Repeated;
          item.exact_copy = true;
          item.note = fmt::format("Copia idéntica de {}.", best->file_name);
        } else if (!item.issues.empty()) {
          item.bucket = Bucket::Problem;
          item.note =
              fmt::format("{} Además hay una toma mejor: {}.", issue_note_text(item.issues), best->file_name);
        } else {
          item.bucket = Bucket::Repeated;
          item.note = fmt::format("Repetida: hay una toma mejor de este momento ({}).", best->file_name);
        }
      }
      report.items.push_back(std::move(item));
    }
    report.groups.push_back(std::move(group));
  }

  // Buckets are counted from the finished items, so the totals always match the list.
  std::size_t good = 0, repeated = 0, problems = 0;
  for (const CuratedItem& item : report.items) {
    switch (item.bucket) {
      case Bucket::Good:
        ++good;
        break;
      case Bucket::Repeated:
        ++repeated;
        break;
      case Bucket::Problem:
        ++problems;
        break;
    }
  }
  report.good = saturate(good);
  report.repeated = saturate(repeated);
  report.problems = saturate(problems);
  return report;
}

// Serialises the report with keys in insertion order. A missing group id or better photo is
// written as null, so every item carries every key.
nlohmann::ordered_json curation_report_to_json(const CurationReport& report) {
  using nlohmann::ordered_json;
  ordered_json items = ordered_json::array();
  for (const CuratedItem& item : report.items) {
    ordered_json issues = ordered_json::array();
    for (Issue issue : item.issues) issues.push_back(std::string(issue_name(issue)));
    ordered_json j = ordered_json::object();
    j["assetId"] = identifier_text(item.asset_id);
    j["bucket"] = std::string(bucket_name(item.bucket));
    j["groupId"] = item.group_id ? ordered_json(*item.group_id) : ordered_json(nullptr);
    j["isGroupBest"] = item.is_group_best;
    j["issues"] = std::move(issues);
    j["betterThanMe"] =
        item.better_than_me ? ordered_json(identifier_text(*item.better_than_me)) : ordered_json(nullptr);
    j["exactCopy"] = item.exact_copy;
    j["note"] = item.note;
    items.push_back(std::move(j));
  }
  ordered_json groups = ordered_json::array();
  for (const RepeatGroup& group : report.groups) {
    ordered_json members = ordered_json::array();
    for (const Identifier& id : group.members) members.push_back(identifier_text(id));
    ordered_json j = ordered_json::object();
    j["id"] = group.id;
    j["members"] = std::move(members);
    j["best"] = identifier_text(group.best);
    j["allIdentical"] = group.all_identical;
    j["allFaulty"] = group.all_faulty;
    groups.push_back(std::move(j));
  }
  ordered_json out = ordered_json::object();
  out["items"] = std::move(items);
  out["groups"] = std::move(groups);
  out["good"] = report.good;
  out["repeated"] = report.repeated;
  out["problems"] = report.problems;
  out["unanalysed"] = report.unanalysed;
  return out;
}

}  // namespace lumivane::core
