#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lumivane/core/measurement.h"

namespace lumivane::core {

// Written beside every score this scorer produces; a change to its rules or texts needs a new version.
inline constexpr std::string_view kScorerVersion = "2";

// What the scorer makes of one photo's measurements.
struct PhotoScore {
  double value = 0;  // 0..1
  ScoreComponents components;
  bool recommended = false;          // value >= 0.55, before curation rewrites it
  std::vector<std::string> reasons;  // Spanish, in rule order, never empty

  friend bool operator==(const PhotoScore&, const PhotoScore&) = default;
};

// The photo's score and reasons. Pure: no state, no I/O. Rules that need the loupe detail are skipped when
// the signals carry none.
PhotoScore score_photo(const ImageSignals& signals);

}  // namespace lumivane::core
